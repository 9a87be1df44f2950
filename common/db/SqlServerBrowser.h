// The browser service of a SQL Server host (UDP 1434), which gives the TCP
// port of a named instance.
#pragma once

#include <QString>
#include <QStringList>

// The TCP port of Instance on Host, asked of its browser service and waited
// for at most TimeoutSeconds; 0 with the reason in Error when no answer came
// in time or the instance takes no TCP connections.
int SqlServerInstancePort(const QString& Host, const QString& Instance, int TimeoutSeconds, QString* Error = nullptr);

// The SQL Server instances the browser service on Host:Port names, as
// "Server" (the default instance) or "Server\Instance", waited for at most
// TimeoutMs; none with the reason in Error when no answer came.
QStringList SqlServerInstances(const QString& Host, int Port, int TimeoutMs, QString* Error = nullptr);

// The browser service's port.
constexpr int SqlServerBrowserPort = 1434;
