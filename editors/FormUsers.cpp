/*
 * Lists the database's users with their rights and lets them be added, changed and removed.
 * Form_Load reads the list into the grid and selects the former user again; selecting a row copies
 * its login and rights into the input side, and the buttons send that side back through IUtility.
 * After each successful write the list is read again, so the grid shows what is stored. The rights
 * travel as one bit mask, split over the check boxes by showMask and put together by checkedMask.
 */
#include "FormUsers.h"

#include "ComponentRegistry.h"
#include "Components.h"
#include "Guarded.h"
#include "MessageBox.h"
#include "Rights.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velmora {

namespace {

const QString kTitle = QStringLiteral("利用者と権限");

// At least two digits, padded with 0: 5 gives 0x05 and 256 gives 0x100. The cast to unsigned makes
// a mask with the top bit set print as plain hex digits, so -1 gives 0xffffffff and no minus sign.
QString hex(qint32 mask)
{
    return QStringLiteral("0x%1").arg(quint32(mask), 2, 16, QLatin1Char('0'));
}

} // namespace

FormUsers* FormUsers::instance(QWidget* parent)
{
    // Becomes null if the form is destroyed with its parent, and the next call then builds a new
    // form. A later call's parent is otherwise ignored.
    static QPointer<FormUsers> form;
    if (!form)
        form = new FormUsers(parent);
    return form;
}

bool FormUsers::mayOpen()
{
    try {
        return (CreateObject<IUtility>(kUtilityComponent)->GetUserRights() &
                Rights::Administrator) != 0;
    } catch (const std::exception&) {
        // Rights that cannot be read count as missing, so the window is not offered.
        return false;
    }
}

FormUsers::FormUsers(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormUsers"));
    setWindowTitle(kTitle);

    DGrid_Users = new QTableWidget(0, 3, this);
    DGrid_Users->setObjectName(QStringLiteral("DGrid_Users"));
    DGrid_Users->setHorizontalHeaderLabels(
        {QStringLiteral("ログイン名"), QStringLiteral("権限"), QStringLiteral("権限の名前")});
    DGrid_Users->setSelectionBehavior(QAbstractItemView::SelectRows);
    DGrid_Users->setSelectionMode(QAbstractItemView::SingleSelection);
    DGrid_Users->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DGrid_Users->verticalHeader()->hide();
    DGrid_Users->horizontalHeader()->setStretchLastSection(true);
    DGrid_Users->setMinimumWidth(520);

    auto* loginLabel = new QLabel(QStringLiteral("ログイン名(&L)"), this);
    TXT_LOGIN = new QLineEdit(this);
    TXT_LOGIN->setObjectName(QStringLiteral("TXT_LOGIN"));
    loginLabel->setBuddy(TXT_LOGIN);

    auto* rights = new QGroupBox(QStringLiteral("権限"), this);
    auto* grid = new QGridLayout(rights);
    int index = 0;
    for (const Rights::BitName& bit : Rights::Names) {
        auto* box = new QCheckBox(QString::fromUtf8(bit.name), rights);
        box->setObjectName(QStringLiteral("CHK_RIGHT_%1").arg(hex(bit.bit)));
        // checkedMask and showMask read the bit back from this property, so the name must be the
        // same in all three places.
        box->setProperty("bit", bit.bit);
        // The handler writes to LABEL_MASK, which is created only after this loop, so no box may
        // be toggled before then.
        connect(box, &QCheckBox::toggled, this,
                [this] { LABEL_MASK->setText(hex(checkedMask())); });
        // Two boxes to a row: index 3 goes to row 1, column 1.
        grid->addWidget(box, index / 2, index % 2);
        CHK_RIGHTS << box;
        ++index;
    }
    LABEL_MASK = new QLabel(hex(0), rights);
    LABEL_MASK->setObjectName(QStringLiteral("LABEL_MASK"));
    // The first row below the boxes, over both columns: five boxes fill rows 0 to 2 and (5 + 1) /
    // 2 = 3; four fill rows 0 and 1 and (4 + 1) / 2 = 2.
    grid->addWidget(LABEL_MASK, (index + 1) / 2, 0, 1, 2);

    BTN_ADD = new QPushButton(QStringLiteral("追加(&A)"), this);
    BTN_ADD->setObjectName(QStringLiteral("BTN_ADD"));
    BTN_CHANGE = new QPushButton(QStringLiteral("権限の変更(&C)"), this);
    BTN_CHANGE->setObjectName(QStringLiteral("BTN_CHANGE"));
    BTN_REMOVE = new QPushButton(QStringLiteral("削除(&D)"), this);
    BTN_REMOVE->setObjectName(QStringLiteral("BTN_REMOVE"));
    BTN_CLOSE = new QPushButton(QStringLiteral("閉じる"), this);
    BTN_CLOSE->setObjectName(QStringLiteral("BTN_CLOSE"));
    // With auto-default off, Enter in the login box does not press one of these buttons by
    // accident.
    for (QPushButton* button : {BTN_ADD, BTN_CHANGE, BTN_REMOVE, BTN_CLOSE})
        button->setAutoDefault(false);

    auto* side = new QVBoxLayout;
    side->addWidget(loginLabel);
    side->addWidget(TXT_LOGIN);
    side->addWidget(rights);
    side->addWidget(BTN_ADD);
    side->addWidget(BTN_CHANGE);
    side->addWidget(BTN_REMOVE);
    side->addStretch();
    side->addWidget(BTN_CLOSE);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(DGrid_Users, 1);
    layout->addLayout(side);

    connect(DGrid_Users, &QTableWidget::itemSelectionChanged, this,
            &FormUsers::DGrid_Users_SelectionChanged);
    connect(BTN_ADD, &QPushButton::clicked, this, &FormUsers::BTN_ADD_Click);
    connect(BTN_CHANGE, &QPushButton::clicked, this, &FormUsers::BTN_CHANGE_Click);
    connect(BTN_REMOVE, &QPushButton::clicked, this, &FormUsers::BTN_REMOVE_Click);
    // Hiding ends the modal exec() as well, and the form stays in memory for the next instance()
    // call.
    connect(BTN_CLOSE, &QPushButton::clicked, this, &QDialog::hide);
}

void FormUsers::ShowWindow()
{
    if (!Form_Load())
        return;
    exec();
}

bool FormUsers::Form_Load()
{
    // Taken before the rows are dropped, since the selection is lost with them.
    const QString keep = selectedLogin();
    QList<LoginRights> users;
    if (!guarded(this, kTitle,
                 [&] { users = CreateObject<IUtility>(kUtilityComponent)->ListUsers(); }))
        return false;
    // Going through zero rows discards the old items and the selection, whatever the new count is.
    DGrid_Users->setRowCount(0);
    DGrid_Users->setRowCount(int(users.size()));
    for (int row = 0; row < users.size(); ++row) {
        const LoginRights& user = users.at(row);
        DGrid_Users->setItem(row, 0, new QTableWidgetItem(user.login));
        DGrid_Users->setItem(row, 1, new QTableWidgetItem(hex(user.rights)));
        DGrid_Users->setItem(row, 2, new QTableWidgetItem(Rights::namesOf(user.rights)));
        // The number itself is kept beside the login, so that selecting a row need not parse the
        // hex text in column 1.
        DGrid_Users->item(row, 0)->setData(Qt::UserRole, user.rights);
    }
    DGrid_Users->resizeColumnsToContents();
    // Only now that the rows are filled, because select() reads the item in column 0 of each row.
    // A login no longer listed leaves nothing selected.
    select(keep);
    // Called directly because no signal comes when the selection did not change, for example when
    // nothing was selected before or after; the buttons must be set even then.
    DGrid_Users_SelectionChanged();
    return true;
}

QString FormUsers::selectedLogin() const
{
    const QList<QTableWidgetItem*> items = DGrid_Users->selectedItems();
    if (items.isEmpty())
        return {};
    // Whole rows are selected, so any selected item gives the row and column 0 gives the login.
    return DGrid_Users->item(items.first()->row(), 0)->text();
}

// Selects the row whose login matches exactly, including case, or none. Each change of selection
// runs DGrid_Users_SelectionChanged, so a match also overwrites the login box and the check boxes.
void FormUsers::select(const QString& login)
{
    DGrid_Users->clearSelection();
    for (int row = 0; row < DGrid_Users->rowCount(); ++row)
        if (DGrid_Users->item(row, 0)->text() == login)
            DGrid_Users->selectRow(row);
}

void FormUsers::DGrid_Users_SelectionChanged()
{
    const QList<QTableWidgetItem*> items = DGrid_Users->selectedItems();
    const bool selected = !items.isEmpty();
    BTN_CHANGE->setEnabled(selected);
    BTN_REMOVE->setEnabled(selected);
    // With nothing selected the login box and check boxes keep their contents, so an entry meant
    // for adding is not wiped.
    if (!selected)
        return;
    QTableWidgetItem* login = DGrid_Users->item(items.first()->row(), 0);
    TXT_LOGIN->setText(login->text());
    showMask(login->data(Qt::UserRole).toInt());
}

// Joins the bits of the checked boxes: 0x01 and 0x04 give 0x05, and no checked box gives 0. A bit
// without a box cannot appear in the result.
qint32 FormUsers::checkedMask() const
{
    qint32 mask = 0;
    for (const QCheckBox* box : CHK_RIGHTS)
        if (box->isChecked())
            mask |= box->property("bit").toInt();
    return mask;
}

void FormUsers::showMask(qint32 mask)
{
    for (QCheckBox* box : CHK_RIGHTS)
        box->setChecked((mask & box->property("bit").toInt()) != 0);
    // Written after the loop, because each box that toggles rewrites the label with a partly
    // updated mask, and boxes already in the right state send no signal.
    LABEL_MASK->setText(hex(mask));
}

void FormUsers::BTN_ADD_Click()
{
    const QString login = TXT_LOGIN->text().trimmed();
    if (login.isEmpty()) {
        MessageBox::error(this, QStringLiteral("ログイン名を入力してください"), kTitle);
        return;
    }
    // Compares with the list as last read, so that adding does not turn into changing the rights
    // of a user who is already shown.
    for (int row = 0; row < DGrid_Users->rowCount(); ++row)
        if (DGrid_Users->item(row, 0)->text() == login) {
            MessageBox::error(this,
                              QStringLiteral("利用者「%1」は既にいます。権限を変えるときは"
                                             "「権限の変更」を押してください")
                                  .arg(login),
                              kTitle);
            return;
        }
    const qint32 mask = checkedMask();
    // The last argument tells adding (true) from changing (false). On failure the typed name and
    // the boxes are left for another try.
    if (!guarded(this, kTitle, [&] {
            CreateObject<IUtility>(kUtilityComponent)->SetUserRights(login, mask, true);
        }))
        return;
    Form_Load();
    // Form_Load selects the former user again and so overwrites the login box; the new user is
    // selected afterwards from the local copy.
    select(login);
}

void FormUsers::BTN_CHANGE_Click()
{
    const QString login = selectedLogin();
    if (login.isEmpty())
        return;
    // A name typed over the selected one is neither changed nor made here.
    if (TXT_LOGIN->text().trimmed() != login) {
        MessageBox::error(this,
                          QStringLiteral("利用者「%1」は一覧にいません。新しい利用者は"
                                         "「追加」で作ります")
                              .arg(TXT_LOGIN->text().trimmed()),
                          kTitle);
        return;
    }
    // Read before anything below reselects a row, since that sets the boxes back to the rights
    // held in the grid.
    const qint32 mask = checkedMask();
    if (guarded(this, kTitle, [&] {
            CreateObject<IUtility>(kUtilityComponent)->SetUserRights(login, mask, false);
        }))
        select(login);
    // Runs after a failure too, so the check boxes return to the stored rights of the selected
    // user.
    Form_Load();
}

void FormUsers::BTN_REMOVE_Click()
{
    const QString login = selectedLogin();
    if (login.isEmpty())
        return;
    // Any answer but Yes leaves the user in place.
    if (MessageBox::question(this,
                             QStringLiteral("利用者「%1」を削除しますか？\n"
                                            "この利用者はこのデータベースを使えなくなります")
                                 .arg(login),
                             kTitle, MsgAnswer::No) != MsgAnswer::Yes)
        return;
    guarded(this, kTitle, [&] { CreateObject<IUtility>(kUtilityComponent)->RemoveUser(login); });
    // Once the user is gone the login is not found again, so no row is selected and the change and
    // remove buttons are disabled.
    Form_Load();
}

} // namespace velmora
