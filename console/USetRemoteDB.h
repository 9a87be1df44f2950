// TFrmSetRemoteDB: the named connections of HV_DBList, local or remote as
// the radio group says: list, show, new, save, delete.
#pragma once

#include "Language.h"
#include "admin/ConnectionParts.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class TConnectionRecords;
struct TConnectionRecord;
class QStandardItemModel;
class TDM_BM;
namespace Ui {
class FrmSetRemoteDB;
}

class TFrmSetRemoteDB : public QDialog {
    Q_OBJECT

public:
    // Mode: 0 shows the local connections, 1 the remote ones.
    TFrmSetRemoteDB(TDM_BM& DM, int Mode, QWidget* Parent = nullptr);
    ~TFrmSetRemoteDB() override;

    int RecType() const;

private slots:
    void BtnNewClick();
    void BtnSaveClick();
    void BtnDeleteClick();
    void BtnTestClick();
    void DBTypeChange(const QString& Type);

private:
    void applyTexts();
    // Re-reads the list; the row named Current (any letter case) becomes current.
    void loadList(const QString& Current = QString());
    void showConnection();
    QString currentName() const;
    TConnectionParts typedParts() const;
    // The record a save would store (raises as TConnectionParts::ToRecord).
    TConnectionRecord typedRecord(const TConnectionRecords& Records) const;
    void showDbError(const QString& Detail);

    TDM_BM& dm_;
    TLanguage language_;
    std::unique_ptr<Ui::FrmSetRemoteDB> ui_;
    QButtonGroup* recTypes_;
    QStandardItemModel* list_;
};
