// TFrmSetRemoteDB: the named connections of HV_DBList, local or remote as
// the radio group says: list, show, new, save, delete.
#pragma once

#include "Language.h"
#include "admin/ConnectionParts.h"

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTableView;
class TDM_BM;

class TFrmSetRemoteDB : public QDialog {
    Q_OBJECT

public:
    // Mode: 0 shows the local connections, 1 the remote ones.
    TFrmSetRemoteDB(TDM_BM& DM, int Mode, QWidget* Parent = nullptr);

    int RecType() const;

private slots:
    void BtnNewClick();
    void BtnSaveClick();
    void BtnDeleteClick();
    void DBTypeChange(const QString& Type);

private:
    void applyTexts();
    // Re-reads the list; the row named Current (any letter case) becomes current.
    void loadList(const QString& Current = QString());
    void showConnection();
    QString currentName() const;
    TConnectionParts typedParts() const;
    void showDbError(const QString& Detail);

    TDM_BM& dm_;
    TLanguage language_;
    QGroupBox* rgDBDests_;
    QRadioButton *rgDBDest1_, *rgDBDest2_;
    QButtonGroup* recTypes_;
    QLabel* lblRDBList_;
    QTableView* DBGrid1_;
    QStandardItemModel* list_;
    QGroupBox* GroupBox1_;
    QLabel *LConnName_, *LDBType_, *LMachineName_, *LDBName_, *LDBUser_, *LDBPassword_, *LDBLogin_;
    QLineEdit *RecName_, *MachineName_, *DBName_, *DBUser_, *DBPassword_, *DBLogin_;
    QComboBox* DBType_;
    QLabel *lblRDBType_, *lblRDBVer_;
    QLineEdit *edtRDBType_, *edtRDBVer_;
    QPushButton *BtnNew_, *BtnSave_, *BtnDelete_, *BtnExit_;
};
