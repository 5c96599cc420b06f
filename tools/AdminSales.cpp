/*
 * Runs the sales commands of velmora-admin: the monthly closing, the office's details, and slips
 * and invoices as PDF files. run picks the command and turns a ComponentError into a message and
 * an exit code, so the commands let such errors pass. Each command works through a SqlSales on the
 * database that open supplies. closing has a fixed order: arguments and folder are checked, the
 * closing is committed, its invoices are listed, and only then are PDF files written, first to a
 * staging folder and then to their place.
 */
#include "AdminSales.h"

#include "ComponentError.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "DocumentFonts.h"
#include "OsLogin.h"
#include "PrintError.h"
#include "SalesDocuments.h"
#include "SqlSales.h"
#include "Tax.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

namespace velmora::adminsales {

namespace {

// BadArguments is returned before a command has stored or written anything; Failed can also follow
// a closing that is already committed, when its PDF files could not be written.
enum { Success = 0, Failed = 1, BadArguments = 2 };

// Returns BadArguments so that a command can report and leave in one return statement.
int bad(QTextStream& err, const QString& message)
{
    err << "velmora-admin: " << message << "\n"
        << "詳しくは velmora-admin --help を参照してください\n";
    err.flush();
    return BadArguments;
}

// Opens the default location under the operating system's login. closing and reprint call this
// after their arguments are checked; office calls it first, because its options are applied to the
// stored record.
std::shared_ptr<Database> open()
{
    return std::make_shared<Database>(DatabaseLocation::defaultPath(), osLoginName());
}

// Where --pdf files go: a folder that exists and can be written, checked
// before the closing so that a wrong name stops before anything is made.
std::optional<QString> pdfFolderProblem(const QString& folder)
{
    // The tests go from existence to kind to permission, so the message names the first thing that
    // is wrong. nullopt means that no problem was found.
    const QFileInfo info(folder);
    if (!info.exists())
        return QStringLiteral("フォルダ「%1」がありません").arg(folder);
    if (!info.isDir())
        return QStringLiteral("「%1」はフォルダではありません").arg(folder);
    if (!info.isWritable())
        return QStringLiteral("フォルダ「%1」に書き込めません").arg(folder);
    return std::nullopt;
}

// Every invoice into a temporary folder beside its place first, then each
// moved in: a PDF that cannot be written leaves none of them.
std::optional<QString> writeInvoiceFiles(ISales& sales, const QList<qint32>& invoices,
                                         const QString& folder)
{
    document::installFontSubstitutions();
    // The staging folder lies inside the destination, so the renames below stay within one file
    // system. QTemporaryDir fills in the XXXXXX itself and deletes the folder with whatever is
    // left in it when this function returns, early returns included.
    QTemporaryDir staging(QDir(folder).filePath(QStringLiteral(".velmora-pdf-XXXXXX")));
    if (!staging.isValid())
        return QStringLiteral("フォルダ「%1」に書き込めません").arg(folder);
    try {
        // Invoice 12 is drawn into 12.pdf in the staging folder. The first one that fails ends the
        // function while the destination still holds what it held before.
        for (qint32 id : invoices)
            printing::writeInvoicePdf(sales, {id},
                                      staging.filePath(QStringLiteral("%1.pdf").arg(id)));
    } catch (const ComponentError& error) {
        return error.description();
    }
    // Anything in the way is found before the first file is moved in.
    for (qint32 id : invoices) {
        const QFileInfo target(QDir(folder).filePath(QStringLiteral("%1.pdf").arg(id)));
        // An ordinary 12.pdf from an earlier run passes this test and is replaced below; a folder
        // of that name, or a link to something that exists, is refused.
        if (target.exists() && (!target.isFile() || target.isSymLink()))
            return QStringLiteral("%1 はファイルではないので置き換えられません")
                .arg(target.filePath());
    }
    for (qint32 id : invoices) {
        const QString name = QStringLiteral("%1.pdf").arg(id);
        const QString target = QDir(folder).filePath(name);
        // QFile::rename does not overwrite, so an earlier file has to be removed before the new
        // one can take its name.
        if (QFile::exists(target) && !QFile::remove(target))
            return QStringLiteral("%1 を置き換えられません").arg(target);
        if (!QFile::rename(staging.filePath(name), target))
            return QStringLiteral("%1 に書き込めません").arg(target);
    }
    return std::nullopt;
}

int closing(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList rest = arguments;
    std::optional<QString> folder;
    // --pdf and its folder are cut out of the list wherever they stand: "2026-04-30 --pdf out" and
    // "--pdf out 2026-04-30" both leave just the date, which the size check below relies on.
    const qsizetype pdf = rest.indexOf(QStringLiteral("--pdf"));
    if (pdf >= 0) {
        if (pdf + 1 >= rest.size())
            return bad(err, QStringLiteral("--pdf には書き出すフォルダを指定してください"));
        folder = rest.at(pdf + 1);
        rest.remove(pdf, 2);
    }
    if (rest.size() != 1)
        return bad(err, QStringLiteral("closing には締め日 YYYY-MM-DD を 1 つ指定してください"));
    // A day that is not in the calendar, such as 2026-02-30, gives an invalid date and is refused
    // here, before the database is opened.
    const QDate date = QDate::fromString(rest.first(), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return bad(
            err,
            QStringLiteral("締め日「%1」は YYYY-MM-DD の形で指定してください").arg(rest.first()));
    if (folder) {
        if (const auto problem = pdfFolderProblem(*folder))
            return bad(err, *problem);
    }
    SqlSales sales(open());
    const ClosingResult result = sales.RunClosing(date.toString(Qt::ISODate));
    // Invoices made by this run and those that were there already are treated alike from here on,
    // so a repeated run lists them and writes their files again. Sorting puts them in order of
    // number, whichever list they came from.
    QList<qint32> invoices = result.made + result.existing;
    std::sort(invoices.begin(), invoices.end());
    for (qint32 id : invoices) {
        // The fields are separated by single spaces in the order that usage() describes; scripts
        // read these lines by position, so a change here has to be made there too.
        const BillRecord b = sales.GetBill(id);
        out << "INVOICE " << b.id << ' ' << b.customerId << ' ' << b.previous << ' ' << b.paid
            << ' ' << b.carried << ' ' << b.sales10 << ' ' << b.tax10 << ' ' << b.sales8 << ' '
            << b.tax8 << ' ' << b.due << '\n';
    }
    // The two messages count differently: a closing already done reports all invoices of the date,
    // a new one only those made by this run.
    if (result.alreadyDone())
        out << QStringLiteral("締め日 %1 の締め処理は既に済んでいます（請求書 %2 件）\n")
                   .arg(date.toString(Qt::ISODate))
                   .arg(invoices.size());
    else
        out << QStringLiteral("締め日 %1 の請求書 %2 件を作成しました\n")
                   .arg(date.toString(Qt::ISODate))
                   .arg(result.made.size());
    // Flushed before the PDF files are drawn, so the list of invoices is already out if that step
    // fails and reports to err.
    out.flush();
    if (folder) {
        // The closing is committed by now; the files follow it, and running
        // the same date again writes them again.
        if (const auto problem = writeInvoiceFiles(sales, invoices, *folder)) {
            err << "velmora-admin: "
                << QStringLiteral("締め処理は済みましたが、請求書の PDF を書き出せません"
                                  "（1 件も書き出していません）: %1\n"
                                  "同じ締め日でもう一度実行すると PDF を書き出します\n")
                       .arg(*problem);
            err.flush();
            return Failed;
        }
        out << QStringLiteral("請求書の PDF %1 件を %2 に書き出しました\n")
                   .arg(invoices.size())
                   .arg(QDir::toNativeSeparators(*folder));
        out.flush();
    }
    return Success;
}

// slip ID --pdf FILE, invoice ID --pdf FILE: a document printed again.
int reprint(const QString& command, const QStringList& arguments, QTextStream& out,
            QTextStream& err)
{
    // value(0) gives an empty string when there are no arguments, and toInt then clears ok, so the
    // number can be read before the size is checked. at(1) in the condition is reached only when
    // the size is 3.
    bool ok = false;
    const qint32 id = arguments.value(0).toInt(&ok);
    if (arguments.size() != 3 || arguments.at(1) != QLatin1String("--pdf") || !ok || id <= 0)
        return bad(err, QStringLiteral("%1 には番号と --pdf ファイルを指定してください（例: %1 12 "
                                       "--pdf %1-12.pdf）")
                            .arg(command));
    const QString path = arguments.at(2);
    SqlSales sales(open());
    document::installFontSubstitutions();
    // run sends everything except closing and office here, so whatever is not "slip" is taken as
    // an invoice; handles keeps other words away.
    if (command == QLatin1String("slip"))
        printing::writeSlipPdf(sales, {id}, path);
    else
        printing::writeInvoicePdf(sales, {id}, path);
    out << QStringLiteral("%1 に書き出しました\n").arg(QDir::toNativeSeparators(path));
    out.flush();
    return Success;
}

// Starts from the stored record and overwrites only the fields named by options, so what is not
// named keeps its value. With no options it just prints the record. A wrong option returns before
// SetOffice, so valid ones before it in the same call are not stored either.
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
        // Options come in pairs; the increment steps over the value so that the loop continues at
        // the next option.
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
        // record.version is still the one read at the start, as no option touches it. The record
        // is read again afterwards so that the lines below show what the database now holds.
        sales.SetOffice(record, record.version);
        record = sales.GetOffice();
    }
    // All values go into one arg call, which fills the places in a single pass; a "%2" typed into
    // the name or address is therefore printed as it is and not replaced by the next value.
    out << QStringLiteral("事業者名\t%1\n住所\t%2\n電話番号\t%3\n登録番号\t%4\n振込先\t%5\n"
                          "端数処理\t%6（%7）\n")
               .arg(record.name, record.address, record.telephone, record.registration, record.bank,
                    tax::roundingName(tax::Rounding(record.rounding)),
                    tax::roundingLabel(tax::Rounding(record.rounding)));
    out.flush();
    return Success;
}

} // namespace

// AdminTool::run asks this before it looks at its own commands. A command added here also needs a
// branch in run, or it would end up in reprint.
bool handles(const QString& command)
{
    return command == QLatin1String("closing") || command == QLatin1String("office") ||
           command == QLatin1String("slip") || command == QLatin1String("invoice");
}

// The list here begins with the command itself, unlike the one given to run. office is left out
// because it writes no PDF, even if one of its values happens to be "--pdf".
bool needsFonts(const QStringList& arguments)
{
    return !arguments.isEmpty() && handles(arguments.first()) &&
           arguments.first() != QLatin1String("office") &&
           arguments.contains(QStringLiteral("--pdf"));
}

int run(const QString& command, const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    try {
        if (command == QLatin1String("closing"))
            return closing(arguments, out, err);
        if (command == QLatin1String("office"))
            return office(arguments, out, err);
        return reprint(command, arguments, out, err);
    } catch (const ComponentError& error) {
        err << "velmora-admin: " << error.description() << '\n';
        err.flush();
        return Failed;
    }
}

QString usage()
{
    return QStringLiteral(
        "  closing YYYY-MM-DD [--pdf フォルダ]\n"
        "                     その日が締め日の顧客ごとに請求書を作る（締め処理）。\n"
        "                     請求書ごとに1行: INVOICE 請求書番号 顧客番号 前回御請求額\n"
        "                     御入金額 繰越金額 御買上額(10%) 消費税(10%) 御買上額(8%)\n"
        "                     消費税(8%) 今回御請求額（円）。全部か何もしないかで、\n"
        "                     同じ日に2度実行しても変わりません。--pdf を付けると締め処理の\n"
        "                     後、その日の請求書を フォルダ/請求書番号.pdf に書き出す\n"
        "                     （全部か1件も書かないか。書けなかったときは同じ日で再実行）\n"
        "  slip 伝票番号 --pdf ファイル\n"
        "                     納品書を PDF に書き出す（再発行）\n"
        "  invoice 請求書番号 --pdf ファイル\n"
        "                     合計請求書を PDF に書き出す（再発行）\n"
        "  office [--name 名前] [--address 住所] [--telephone 電話] [--bank 振込先]\n"
        "         [--registration T+13桁] [--rounding truncate|round|up]\n"
        "                     事業者の情報（請求書に載る名前・登録番号・消費税の端数処理）\n"
        "                     を表示する。オプションを付けると変更する（権限 0x400）\n");
}

} // namespace velmora::adminsales
