// TIniCreatorPage: what each page of the assistant's window reaches: the
// window that holds it (status bar, messages, the other pages), the form's
// controls, the data module, the source connections and the workbench's
// controls. A page lives as long as the window and is a child of it.
#pragma once

#include "AssistantData.h"
#include "SourceConnections.h"
#include "UIniCreator.h"
#include "WorkbenchControls.h"

#include <QObject>

class TIniCreatorPage : public QObject {
public:
    explicit TIniCreatorPage(TFrmIniCreator& Window)
        : QObject(&Window),
          w_(Window),
          ui_(&Window.form()),
          dm_(Window.data()),
          connections_(Window.connections()),
          wb_(Window.workbenchControls()) {}

protected:
    TFrmIniCreator& w_;
    Ui::FrmIniCreator* ui_;
    TAssistantData& dm_;
    TSourceConnections& connections_;
    TWorkbenchControls& wb_;
};
