#include "AdminSales.h"

#include "ComponentError.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "OsLogin.h"
#include "SqlSales.h"
#include "Tax.h"

#include <QDate>
#include <algorithm>
#include <optional>

namespace velmora::adminsales {

namespace {

enum { Success = 0, Failed = 1, BadArguments = 2 };

int bad(QTextStream& err, const QString& message)
{
    err << "velmora-admin: " << message << "\n"
        << "詳しくは velmora-admin --help を参照してください\n";
    err.flush();
    return BadArguments;
}

std::shared_ptr<Database> open()
{
    return std::make_shared<Database>(DatabaseLocation::defaultPath(), osLoginName());
}

int closing(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    if (arguments.size() != 1)
        return bad(err, QStringLiteral("closing には締め日 YYYY-MM-DD を 1 つ指定してください"));
    const QDate date = QDate::fromString(arguments.first(), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return bad(err, QStringLiteral("締め日「%1」は YYYY-MM-DD の形で指定してください")
                            .arg(arguments.first()));
    SqlSales sales(open());
    const ClosingResult result = sales.RunClosing(date.toString(Qt::ISODate));
    QList<qint32> invoices = result.made + result.existing;
    std::sort(invoices.begin(), invoices.end());
    for (qint32 id : invoices) {
        const BillRecord b = sales.GetBill(id);
        out << "INVOICE " << b.id << ' ' << b.customerId << ' ' << b.previous << ' ' << b.paid
            << ' ' << b.carried << ' ' << b.sales10 << ' ' << b.tax10 << ' ' << b.sales8 << ' '
            << b.tax8 << ' ' << b.due << '\n';
    }
    if (result.alreadyDone())
        out << QStringLiteral("締め日 %1 の締め処理は既に済んでいます（請求書 %2 件）\n")
                   .arg(date.toString(Qt::ISODate))
                   .arg(invoices.size());
    else
        out << QStringLiteral("締め日 %1 の請求書 %2 件を作成しました\n")
                   .arg(date.toString(Qt::ISODate))
                   .arg(result.made.size());
    out.flush();
    return Success;
}

int office(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    auto db = open();
    SqlSales sales(db);
    OfficeRecord record = sales.GetOffice();
    bool changed = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments.at(i);
        if (i + 1 >= arguments.size())
            return bad(err, QStringLiteral("%1 の値を指定してください").arg(option));
        const QString value = arguments.at(++i);
        if (option == QLatin1String("--name")) {
            record.name = value;
        } else if (option == QLatin1String("--address")) {
            record.address = value;
        } else if (option == QLatin1String("--telephone")) {
            record.telephone = value;
        } else if (option == QLatin1String("--registration")) {
            record.registration = value;
        } else if (option == QLatin1String("--bank")) {
            record.bank = value;
        } else if (option == QLatin1String("--rounding")) {
            const auto rule = tax::roundingNamed(value);
            if (!rule)
                return bad(err, QStringLiteral("--rounding は truncate（切り捨て）、round"
                                               "（四捨五入）、up（切り上げ）のどれかです"));
            record.rounding = int(*rule);
        } else {
            return bad(err, QStringLiteral("不明なオプション「%1」です").arg(option));
        }
        changed = true;
    }
    if (changed) {
        sales.SetOffice(record, record.version);
        record = sales.GetOffice();
    }
    out << QStringLiteral("事業者名\t%1\n住所\t%2\n電話番号\t%3\n登録番号\t%4\n振込先\t%5\n"
                          "端数処理\t%6（%7）\n")
               .arg(record.name, record.address, record.telephone, record.registration, record.bank,
                    tax::roundingName(tax::Rounding(record.rounding)),
                    tax::roundingLabel(tax::Rounding(record.rounding)));
    out.flush();
    return Success;
}

} // namespace

bool handles(const QString& command)
{
    return command == QLatin1String("closing") || command == QLatin1String("office");
}

int run(const QString& command, const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    try {
        return command == QLatin1String("closing") ? closing(arguments, out, err)
                                                   : office(arguments, out, err);
    } catch (const ComponentError& error) {
        err << "velmora-admin: " << error.description() << '\n';
        err.flush();
        return Failed;
    }
}

QString usage()
{
    return QStringLiteral(
        "  closing YYYY-MM-DD その日が締め日の顧客ごとに請求書を作る（締め処理）。\n"
        "                     請求書ごとに1行: INVOICE 請求書番号 顧客番号 前回御請求額\n"
        "                     御入金額 繰越金額 御買上額(10%) 消費税(10%) 御買上額(8%)\n"
        "                     消費税(8%) 今回御請求額（円）。全部か何もしないかで、\n"
        "                     同じ日に2度実行しても変わりません\n"
        "  office [--name 名前] [--address 住所] [--telephone 電話] [--bank 振込先]\n"
        "         [--registration T+13桁] [--rounding truncate|round|up]\n"
        "                     事業者の情報（請求書に載る名前・登録番号・消費税の端数処理）\n"
        "                     を表示する。オプションを付けると変更する（権限 0x400）\n");
}

} // namespace velmora::adminsales
