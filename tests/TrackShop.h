// The shop that tracking is tried on: a source and a destination site, each
// with Orders (an identity key), Customers (a text key) and Notes (no key)
// holding the same rows, listed in the admin database as the local
// connection L and the remote connection R.
#pragma once

#include "ServiceFixture.h"
#include "TestSites.h"
#include "db/ScriptGenerator.h"

#include <QThread>

class TTrackShop {
public:
    TTestSites Sites;
    TTestSite Src, Dst;

    void Init() { Sites.Init(); }
    void Cleanup() {
        if (!pgDestDb_.isEmpty() && Src.IsPostgres()) {
            Dst = TTestSite();
            try {
                dropDatabase(Src, pgDestDb_);
            } catch (const TDbError&) {
            }
        }
        Src = TTestSite();
        Sites.Cleanup();
    }

    // Fresh sites of the two kinds with the shop, listed in F's admin database.
    void SetUp(TServiceFixture& F, const QString& SrcKind, const QString& DstKind) {
        Src = site(SrcKind, QStringLiteral("src"));
        Dst = site(DstKind, QStringLiteral("dst"));
        shop(Src);
        shop(Dst);
        F.AddConnection(0, QStringLiteral("L"), Src.DBType, Src.LinkStr, Src.DefDB);
        F.AddConnection(1, QStringLiteral("R"), Dst.DBType, Dst.LinkStr, Dst.DefDB);
    }

    // The destination's rows as "key:name", sorted.
    QStringList Orders() { return rows(Dst, QStringLiteral("Orders"), QStringLiteral("ID"), QStringLiteral("Name")); }
    QStringList SourceOrders() { return rows(Src, QStringLiteral("Orders"), QStringLiteral("ID"), QStringLiteral("Name")); }
    QStringList Customers() {
        return rows(Dst, QStringLiteral("Customers"), QStringLiteral("Code"), QStringLiteral("Name"));
    }
    // The source's tables and views, lower case, sorted; without the tables of
    // the daemon's mark and of conflicts, which every tracked table of a
    // database shares and a drop leaves.
    QStringList SourceTables() {
        QStringList t = Src.Column(Src.Conn->Dialect()->TableListSql(TTableList::TablesAndViews), QStringLiteral("name"));
        for (QString& n : t) n = n.toLower();
        t.removeAll(QStringLiteral("hvwriting"));
        t.removeAll(QStringLiteral("hvconflicts"));
        t.sort();
        return t;
    }
    QStringList OrderColumns() {
        QStringList names;
        for (const TScriptColumn& c :
             ScriptGenerator::ForKind(Src.Conn->Dialect()->DialectKind())->ReadColumns(*Src.Conn, "Orders"))
            names << c.Name.toLower();
        return names;
    }

private:
    // A fresh site; a PostgreSQL destination lives in a database of its own.
    TTestSite site(const QString& Kind, const QString& Name) {
        if (Kind == QLatin1String("sqlite")) {
            QFile::remove(Sites.SqliteFile(Name));
            return Sites.Open(Kind, Name);
        }
        TTestSite s = Sites.Open(Kind, Name);
        if (Name == QLatin1String("dst")) {
            pgDestDb_ = QStringLiteral("tst_track_dst_%1").arg(getpid());
            dropDatabase(s, pgDestDb_);
            s.Exec(QStringLiteral("CREATE DATABASE ") + pgDestDb_);
            TTestSite d;
            d.Kind = Kind;
            d.DBType = s.DBType;
            d.DefDB = pgDestDb_;
            d.LinkStr = TConnectionString::PostgreSql(
                qEnvironmentVariable("HALVARD_TEST_PG_PASSWORD"), qEnvironmentVariable("HALVARD_TEST_PG_USER"),
                pgDestDb_, qEnvironmentVariable("HALVARD_TEST_PG_HOST") + u',' + qEnvironmentVariable("HALVARD_TEST_PG_PORT"));
            if (!THVCommon().ConnectPostgreSql(*d.Conn, d.LinkStr, pgDestDb_)) throw TDbError(d.Conn->FirstError());
            return d;
        }
        s.Exec(QStringLiteral("DROP SCHEMA public CASCADE"));
        s.Exec(QStringLiteral("CREATE SCHEMA public"));
        return s;
    }

    // FORCE may not end an autovacuum worker of another role that is just
    // then busy in the database: it is tried again while one may be.
    static void dropDatabase(TTestSite& S, const QString& Name) {
        for (int attempt = 1;; ++attempt) {
            try {
                S.Exec(QStringLiteral("DROP DATABASE IF EXISTS ") + Name + QStringLiteral(" WITH (FORCE)"));
                return;
            } catch (const TDbError&) {
                if (attempt == 100) throw;
                QThread::msleep(100);
            }
        }
    }

    static void shop(TTestSite& S) {
        S.Exec(S.IsPostgres() ? QStringLiteral("CREATE TABLE Orders (ID integer PRIMARY KEY, Name varchar(50), Amount numeric(18,2))")
                              : QStringLiteral("CREATE TABLE Orders (ID INTEGER PRIMARY KEY, Name varchar(50), Amount decimal(18,2))"));
        S.Exec(QStringLiteral("CREATE TABLE Customers (Code varchar(10) NOT NULL PRIMARY KEY, Name varchar(50))"));
        S.Exec(QStringLiteral("CREATE TABLE Notes (Txt varchar(50))"));
        S.Exec(QStringLiteral("INSERT INTO Orders (ID, Name, Amount) VALUES (1, 'one', 10), (2, 'two', 20)"));
        S.Exec(QStringLiteral("INSERT INTO Customers (Code, Name) VALUES ('C1', 'Ann')"));
        S.Exec(QStringLiteral("INSERT INTO Notes (Txt) VALUES ('n1')"));
    }

    static QStringList rows(TTestSite& S, const QString& Table, const QString& A, const QString& B) {
        QStringList r = S.Column(QStringLiteral("SELECT CAST(%1 AS varchar(20)) || ':' || %2 AS r FROM %3")
                                     .arg(A, B, Table),
                                 QStringLiteral("r"));
        r.sort();
        return r;
    }

    QString pgDestDb_;
};
