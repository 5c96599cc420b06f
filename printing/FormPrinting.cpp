#include "FormPrinting.h"

#include "Design.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace velmora {

FormPrinting* FormPrinting::instance()
{
    static QPointer<FormPrinting> dialog;
    if (!dialog)
        dialog = new FormPrinting();
    return dialog;
}

FormPrinting::FormPrinting(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Label_Msg(new QLabel(QStringLiteral("印刷中"), this)),
      BTN_CANCEL(new QPushButton(QStringLiteral("キャンセル"), this))
{
    setObjectName(QStringLiteral("FormPrinting"));
    setWindowTitle(QStringLiteral("印刷中"));
    setModal(false);
    setFixedSize(design::clientSize(this, 3420, 1335));
    Label_Msg->setObjectName(QStringLiteral("Label_Msg"));
    Label_Msg->setAlignment(Qt::AlignCenter);
    design::place(Label_Msg, 120, 120, 3135, 375);
    BTN_CANCEL->setObjectName(QStringLiteral("BTN_CANCEL"));
    BTN_CANCEL->setAutoDefault(false);
    design::place(BTN_CANCEL, 840, 720, 1815, 495);
    connect(BTN_CANCEL, &QPushButton::clicked, this, [this] { bCancelFlag = true; });
}

void FormPrinting::reject()
{
    // Esc is the キャンセル button; the window stays until the print ends.
    bCancelFlag = true;
}

void FormPrinting::closeEvent(QCloseEvent* event)
{
    bCancelFlag = true;
    event->accept();
}

} // namespace velmora
