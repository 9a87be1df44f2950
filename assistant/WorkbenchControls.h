// The controls of the script workbench on the table page: the target and
// Drop choices, the buttons, the four object pages and the two script boxes.
// Made in code, into the group and page control the form provides.
#pragma once

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TRadioGroup;

struct TWorkbenchControls {
    TRadioGroup *RG_AssDB, *RG_IfExecDrop;
    QPushButton *BtnCreateSysSP, *BtnGenSQL1, *BtnExecSQL, *BtnSaveSQL, *BtnClrSQL;
    QPlainTextEdit *mmSQLDrop, *mmSQLCreate;
    // Table page.
    QLineEdit *EdtASrcTabName, *EdtADestTabName;
    TRadioGroup* RGATabUse4;
    // View page.
    QLineEdit *EdtVViewName, *EdtVTabName, *EdtVFldVal;
    QComboBox* CBVFldName;
    QCheckBox* CboVIfNull;
    // Column page.
    QLineEdit *EdtCNewFldName, *EdtCSrcTabName, *EdtCNewFldLength, *EdtCNewFldDef, *EdtCNewFldDesc;
    QComboBox* CBCNewFldType;
    QCheckBox* CBoCIfNULL;
    // Trigger page.
    TRadioGroup* RGTrType;
    QLineEdit *EdtTrTrName, *EdtTrTabName, *EdtTrSpecTN, *EdtTrFlagFldVal;
    QLabel *lblSpecTabName, *lblFlagFld, *lblFlagFldValue;
    QCheckBox *CbCopyIden, *CbTrFlagFldNULL;
    QComboBox* CBTrFlagFldName;

    // Fills Group (above and below the object pages) and the four pages of Pages.
    static TWorkbenchControls Build(QGroupBox* Group, QTabWidget* Pages);
};
