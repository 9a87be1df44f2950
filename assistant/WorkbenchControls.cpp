/*
 * Builds the script workbench's controls in code and hands them back in a TWorkbenchControls. The
 * group box gets a head of two choice groups over a row of five buttons, and a body that puts the
 * object page control beside a column holding the drop and create script boxes. A TRows helper
 * fills each of the four pages with a grid of label and control rows, placed above whatever that
 * page's box layout already holds.
 */
#include "WorkbenchControls.h"

#include "RadioGroup.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Creates a T parented to Parent and names it, so each control and label made here carries an
// object name matching its field or label.
template <class T>
T* named(QWidget* Parent, const char* Name) {
    auto* w = new T(Parent);
    w->setObjectName(QLatin1String(Name));
    return w;
}

TRadioGroup* group(QWidget* Parent, const char* Name, int Items) {
    auto* g = named<TRadioGroup>(Parent, Name);
    g->setItemCount(Items);
    return g;
}

QCheckBox* nullBox(QWidget* Parent, const char* Name) {
    auto* c = named<QCheckBox>(Parent, Name);
    c->setText(QStringLiteral("NULL"));
    return c;
}

// A page of label and control rows; its old spacer goes to the bottom.
class TRows {
public:
    // Page must already have a box layout; inserting at index 0 puts the grid ahead of everything
    // that layout holds.
    explicit TRows(QWidget* Page) : page_(Page), grid_(new QGridLayout) {
        auto* box = qobject_cast<QBoxLayout*>(Page->layout());
        box->insertLayout(0, grid_);
    }
    // Puts a label in column 0 and a T in column 1 of the next row; LabelOut, when given, receives
    // the label so the trigger page can hide or show it later.
    template <class T>
    T* Row(const char* Label, const char* Name, QLabel** LabelOut = nullptr) {
        auto* label = named<QLabel>(page_, Label);
        auto* control = named<T>(page_, Name);
        grid_->addWidget(label, row_, 0);
        grid_->addWidget(control, row_++, 1);
        if (LabelOut) *LabelOut = label;
        return control;
    }
    void Add(QWidget* W) { grid_->addWidget(W, row_++, 1); }
    // Add puts a widget in column 1 only, under the controls; AddWide spans both columns, for
    // groups wider than one control.
    void AddWide(QWidget* W) { grid_->addWidget(W, row_++, 0, 1, 2); }

private:
    QWidget* page_;
    QGridLayout* grid_;
    int row_ = 0;
};

}  // namespace

TWorkbenchControls TWorkbenchControls::Build(QGroupBox* Group, QTabWidget* Pages) {
    // Value-initialized, so each pointer starts as nullptr until the steps below set it.
    TWorkbenchControls c{};
    auto* lay = qobject_cast<QBoxLayout*>(Group->layout());
    auto* top = new QHBoxLayout;
    c.RG_AssDB = group(Group, "RG_AssDB", 2);
    c.RG_IfExecDrop = group(Group, "RG_IfExecDrop", 2);
    top->addWidget(c.RG_AssDB);
    top->addWidget(c.RG_IfExecDrop);
    auto* buttons = new QHBoxLayout;
    // Each pair holds the address of a button field and its object name, so one loop creates,
    // names and lays out all five buttons in this order.
    for (auto [button, name] : {std::pair{&c.BtnCreateSysSP, "BtnCreateSysSP"}, std::pair{&c.BtnGenSQL1, "BtnGenSQL1"},
                                std::pair{&c.BtnExecSQL, "BtnExecSQL"}, std::pair{&c.BtnSaveSQL, "BtnSaveSQL"},
                                std::pair{&c.BtnClrSQL, "BtnClrSQL"}}) {
        *button = named<QPushButton>(Group, name);
        buttons->addWidget(*button);
    }
    auto* head = new QVBoxLayout;
    head->addLayout(top);
    head->addLayout(buttons);
    // Index 0 puts the choices and buttons above the page control that the form already placed in
    // the group's layout.
    lay->insertLayout(0, head);
    Pages->setTabPosition(QTabWidget::South);
    // The object pages beside the scripts, so that the page stays low.
    lay->removeWidget(Pages);
    auto* body = new QHBoxLayout;
    // Pages and the script column both get stretch 1, so they share the width equally.
    body->addWidget(Pages, 1);
    auto* scripts = new QVBoxLayout;
    body->addLayout(scripts, 1);
    lay->addLayout(body, 1);

    auto* drop = named<QGroupBox>(Group, "GB_DropSQLScript");
    c.mmSQLDrop = named<QPlainTextEdit>(drop, "mmSQLDrop");
    c.mmSQLDrop->setLineWrapMode(QPlainTextEdit::NoWrap);
    c.mmSQLDrop->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The drop script stays at most 60 pixels high without a vertical scroll bar; the create box
    // below gets stretch 1 and takes the remaining height.
    c.mmSQLDrop->setMaximumHeight(60);
    (new QVBoxLayout(drop))->addWidget(c.mmSQLDrop);
    auto* create = named<QGroupBox>(Group, "GB_MainSQLScript");
    c.mmSQLCreate = named<QPlainTextEdit>(create, "mmSQLCreate");
    c.mmSQLCreate->setLineWrapMode(QPlainTextEdit::NoWrap);
    (new QVBoxLayout(create))->addWidget(c.mmSQLCreate);
    scripts->addWidget(drop);
    scripts->addWidget(create, 1);

    // Pages are taken by index: 0 table, 1 view, 2 column, 3 trigger; WorkbenchPage switches on
    // the same indexes.
    QWidget* table = Pages->widget(0);
    TRows t(table);
    c.EdtASrcTabName = t.Row<QLineEdit>("lblSrcTabName", "EdtASrcTabName");
    c.EdtADestTabName = t.Row<QLineEdit>("lblDestTabName", "EdtADestTabName");
    c.RGATabUse4 = group(table, "RGATabUse4", 3);
    t.AddWide(c.RGATabUse4);

    QWidget* view = Pages->widget(1);
    TRows v(view);
    c.EdtVViewName = v.Row<QLineEdit>("lblViewName", "EdtVViewName");
    c.EdtVTabName = v.Row<QLineEdit>("lblTabName4View", "EdtVTabName");
    c.CBVFldName = v.Row<QComboBox>("lblViewFld", "CBVFldName");
    c.EdtVFldVal = v.Row<QLineEdit>("lblViewFldValue", "EdtVFldVal");
    c.CboVIfNull = nullBox(view, "CboVIfNull");
    v.Add(c.CboVIfNull);

    QWidget* column = Pages->widget(2);
    TRows f(column);
    c.EdtCNewFldName = f.Row<QLineEdit>("lblFldName", "EdtCNewFldName");
    c.EdtCNewFldName->setText(QStringLiteral("iTransFlag"));
    c.EdtCSrcTabName = f.Row<QLineEdit>("lblTabName4Fld", "EdtCSrcTabName");
    c.CBCNewFldType = f.Row<QComboBox>("lblFldType", "CBCNewFldType");
    c.CBCNewFldType->addItems({QStringLiteral("int"), QStringLiteral("varchar"), QStringLiteral("char"),
                               QStringLiteral("nvarchar"), QStringLiteral("nchar")});
    // No type is selected at first, so currentText is empty and a column script is refused until a
    // type is picked or proposeNames selects int.
    c.CBCNewFldType->setCurrentIndex(-1);
    c.EdtCNewFldLength = f.Row<QLineEdit>("lblFldLen", "EdtCNewFldLength");
    c.EdtCNewFldLength->setText(QStringLiteral("20"));
    c.EdtCNewFldDef = f.Row<QLineEdit>("lblFldDefVal", "EdtCNewFldDef");
    c.CBoCIfNULL = nullBox(column, "CBoCIfNULL");
    f.Add(c.CBoCIfNULL);
    c.EdtCNewFldDesc = f.Row<QLineEdit>("lblFldDesc", "EdtCNewFldDesc");

    QWidget* trigger = Pages->widget(3);
    TRows r(trigger);
    c.RGTrType = group(trigger, "RGTrType", 3);
    r.AddWide(c.RGTrType);
    auto* params = named<QGroupBox>(trigger, "RGTrParam");
    r.AddWide(params);
    // The parameters group gets a vertical layout holding only a stretch; the TRows below inserts
    // its grid ahead of it, keeping the rows at the top.
    auto* paramsLay = new QVBoxLayout(params);
    paramsLay->addStretch();
    TRows p(params);
    c.EdtTrTrName = p.Row<QLineEdit>("lblTrigName", "EdtTrTrName");
    c.EdtTrTabName = p.Row<QLineEdit>("lblTabName4Trig", "EdtTrTabName");
    c.EdtTrSpecTN = p.Row<QLineEdit>("lblSpecTabName", "EdtTrSpecTN", &c.lblSpecTabName);
    c.CbCopyIden = named<QCheckBox>(params, "CbCopyIden");
    p.Add(c.CbCopyIden);
    c.CBTrFlagFldName = p.Row<QComboBox>("lblFlagFld", "CBTrFlagFldName", &c.lblFlagFld);
    c.EdtTrFlagFldVal = p.Row<QLineEdit>("lblFlagFldValue", "EdtTrFlagFldVal", &c.lblFlagFldValue);
    c.CbTrFlagFldNULL = nullBox(params, "CbTrFlagFldNULL");
    p.Add(c.CbTrFlagFldNULL);
    // Only the copy-trigger controls start hidden; the flag controls stay visible until a trigger
    // kind is chosen and showTriggerControls switches the two sets.
    for (QWidget* w : std::initializer_list<QWidget*>{c.lblSpecTabName, c.EdtTrSpecTN, c.CbCopyIden}) w->setVisible(false);
    return c;
}
