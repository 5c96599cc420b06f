/*
 * Edits the single set of office details in a reused modal dialog. ShowWindow loads the record
 * through Form_Load and opens only if that worked; Form_Load fills the boxes and keeps the version
 * it read in m_version. OK sends the trimmed boxes back with that version, so a change saved in
 * between is noticed as a conflict and loaded in place of the typed text.
 */
#include "FormOffice.h"

#include "ComponentRegistry.h"
#include "Components.h"
#include "ConflictError.h"
#include "Guarded.h"
#include "MessageBox.h"
#include "Rights.h"
#include "Tax.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

const QString kTitle = QStringLiteral("事務所の設定");

QLineEdit* box(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

} // namespace

// The parent counts only when the form is created. If that parent is destroyed it takes the form
// with it, the QPointer becomes null and the next call builds a new one.
FormOffice* FormOffice::instance(QWidget* parent)
{
    static QPointer<FormOffice> form;
    if (!form)
        form = new FormOffice(parent);
    return form;
}

bool FormOffice::mayOpen()
{
    try {
        return (CreateObject<IUtility>(kUtilityComponent)->GetUserRights() & Rights::SetOffice) !=
               0;
    } catch (const std::exception&) {
        // Not being able to read the rights counts as not having them.
        return false;
    }
}

FormOffice::FormOffice(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormOffice"));
    setWindowTitle(kTitle);

    TXT_NAME = box(this, "TXT_NAME");
    TXT_ADDRESS = box(this, "TXT_ADDRESS");
    TXT_TELEPHONE = box(this, "TXT_TELEPHONE");
    TXT_REGISTRATION = box(this, "TXT_REGISTRATION");
    // Only a hint shown while the box is empty; text() does not return it.
    TXT_REGISTRATION->setPlaceholderText(QStringLiteral("T1234567890123"));
    TXT_BANK = box(this, "TXT_BANK");
    TXT_NAME->setMinimumWidth(360);
    COMBO_ROUNDING = new QComboBox(this);
    COMBO_ROUNDING->setObjectName(QStringLiteral("COMBO_ROUNDING"));
    // In tax::Rounding's order, so that the index is the stored value.
    COMBO_ROUNDING->addItem(QStringLiteral("切り捨て"), int(tax::Rounding::Truncate));
    COMBO_ROUNDING->addItem(QStringLiteral("四捨五入"), int(tax::Rounding::HalfUp));
    COMBO_ROUNDING->addItem(QStringLiteral("切り上げ"), int(tax::Rounding::Up));

    // addRow makes each label the buddy of its field, so the letter after & moves the focus to
    // that box.
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("事業者名(&N)"), TXT_NAME);
    form->addRow(QStringLiteral("住所(&A)"), TXT_ADDRESS);
    form->addRow(QStringLiteral("電話番号(&T)"), TXT_TELEPHONE);
    form->addRow(QStringLiteral("登録番号(&R)"), TXT_REGISTRATION);
    form->addRow(QStringLiteral("振込先(&B)"), TXT_BANK);
    form->addRow(QStringLiteral("消費税の端数(&F)"), COMBO_ROUNDING);

    BTN_OK = new QPushButton(QStringLiteral("OK"), this);
    BTN_OK->setObjectName(QStringLiteral("BTN_OK"));
    BTN_OK->setDefault(true);
    BTN_CANCEL = new QPushButton(QStringLiteral("キャンセル"), this);
    BTN_CANCEL->setObjectName(QStringLiteral("BTN_CANCEL"));
    // In a dialog a focused auto-default button takes the Enter key; with this off, Enter stays
    // with OK.
    BTN_CANCEL->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BTN_OK);
    buttons->addWidget(BTN_CANCEL);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(BTN_OK, &QPushButton::clicked, this, &FormOffice::BTN_OK_Click);
    connect(BTN_CANCEL, &QPushButton::clicked, this, &QDialog::reject);
}

void FormOffice::ShowWindow()
{
    if (!Form_Load())
        return;
    exec();
}

bool FormOffice::Form_Load()
{
    // Filled first and copied to the boxes afterwards, so a failed read leaves both the boxes and
    // m_version as they were.
    OfficeRecord office;
    if (!guarded(this, kTitle,
                 [&] { office = CreateObject<ISales>(kSalesComponent)->GetOffice(); }))
        return false;
    TXT_NAME->setText(office.name);
    TXT_ADDRESS->setText(office.address);
    TXT_TELEPHONE->setText(office.telephone);
    TXT_REGISTRATION->setText(office.registration);
    TXT_BANK->setText(office.bank);
    // Looked up by item data. A stored value that matches no item gives -1 and shows as the first
    // item, Truncate.
    const int rounding = COMBO_ROUNDING->findData(office.rounding);
    COMBO_ROUNDING->setCurrentIndex(rounding < 0 ? 0 : rounding);
    // Belongs to the values just shown; changing one without the other would defeat the conflict
    // check on saving.
    m_version = office.version;
    return true;
}

void FormOffice::BTN_OK_Click()
{
    OfficeRecord office;
    office.name = TXT_NAME->text().trimmed();
    office.address = TXT_ADDRESS->text().trimmed();
    office.telephone = TXT_TELEPHONE->text().trimmed();
    office.registration = TXT_REGISTRATION->text().trimmed();
    office.bank = TXT_BANK->text().trimmed();
    office.rounding = COMBO_ROUNDING->currentData().toInt();
    // The first matching handler wins, so the one for conflicts has to stand before the general
    // one.
    try {
        CreateObject<ISales>(kSalesComponent)->SetOffice(office, m_version);
    } catch (const ConflictError& error) {
        // Someone saved first: show theirs, so that nothing is saved over it
        // unseen.
        MessageBox::error(this, error.description(), kTitle);
        // Replaces the typed text and also takes over the newer version, so the next OK is
        // compared with what is now on screen.
        Form_Load();
        return;
    } catch (const std::exception& error) {
        // Other failures keep the typed text and the version, so the user can correct the entry
        // and press OK again.
        MessageBox::error(this, describeFailure(error), kTitle);
        return;
    }
    accept();
}

} // namespace velmora
