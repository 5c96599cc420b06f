/*
 * Reads the words after "import", sends one CSV file through SqlImport and turns the report into
 * text and an exit code. The words are parsed completely before a reader or a database is made, so
 * a wrong one ends the command early. The reader, the database and the options then go to
 * SqlImport, and its problem count decides between exit code 0 and 1. A ComponentError thrown on
 * the way also ends as 1. Results go to out and refusals to err, flushed before the return.
 */
#include "AdminImport.h"

#include "ComponentError.h"
#include "CsvReader.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "Import.h"
#include "OsLogin.h"

#include <memory>
#include <optional>

namespace velmora {

namespace {
// Gives exit code 2 as its result, so that the parser below can report and leave in one return
// statement.
int wrong(QTextStream& err, const QString& message)
{
    err << "velmora-admin: " << message << "\n"
        << "詳しくは velmora-admin --help を参照してください\n";
    err.flush();
    return 2;
}
} // namespace

QString importUsage()
{
    return QStringLiteral(
        "  import customers|products|stock FILE [--encoding utf-8|cp932] [--dry-run]\n"
        "                     CSV ファイル FILE から顧客・製品・在庫（入庫）を読み込む。\n"
        "                     列は一覧の見出し（顧客名、よみがな、郵便番号 …）で探し、\n"
        "                     CSV に書き出したファイルはそのまま読み込めます。すべての行を\n"
        "                     保存するか、一つでも受け付けられない行があれば何も保存せず、\n"
        "                     その行・列・理由を表示します。--dry-run は確かめるだけで保存\n"
        "                     しません。文字コードの既定は UTF-8（BOM の有無は問いません）\n");
}

int runImportCommand(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    std::optional<ImportKind> kind;
    QString file;
    std::optional<CsvInputEncoding> encoding;
    bool dryRun = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--dry-run")) {
            dryRun = true;
        } else if (a == QLatin1String("--encoding") || a.startsWith(QLatin1String("--encoding="))) {
            // "--encoding=cp932" carries the name after its first equals sign; "--encoding cp932"
            // takes the next word and moves i past it, so that the word is not read again as a
            // kind or a file. With no word left, name stays empty and is refused below like an
            // unknown encoding.
            QString name;
            if (a.contains(u'='))
                name = a.section(u'=', 1);
            else if (i + 1 < arguments.size())
                name = arguments.at(++i);
            name = name.toLower();
            if (name == QLatin1String("utf-8") || name == QLatin1String("utf8"))
                encoding = CsvInputEncoding::Utf8;
            else if (name == QLatin1String("cp932") || name == QLatin1String("shift_jis") ||
                     name == QLatin1String("sjis"))
                encoding = CsvInputEncoding::Cp932;
            else
                return wrong(err, QStringLiteral("文字コード「%1」は使えません（utf-8 か cp932 "
                                                 "を指定してください）")
                                      .arg(name));
        } else if (a.startsWith(QLatin1String("--"))) {
            return wrong(err, QStringLiteral("import の不明なオプション「%1」です").arg(a));
        } else if (!kind) {
            // The first plain word has to match a kind's name exactly, upper and lower case
            // included. Once kind is set, the next plain word becomes the file and a third one is
            // refused.
            for (ImportKind k : {ImportKind::Customers, ImportKind::Products, ImportKind::Stock})
                if (a == importKindName(k))
                    kind = k;
            if (!kind)
                return wrong(err, QStringLiteral("読み込むものは customers、products、stock の"
                                                 "どれかで指定してください（「%1」）")
                                      .arg(a));
        } else if (file.isEmpty()) {
            file = a;
        } else {
            return wrong(err, QStringLiteral("import の引数が多すぎます（「%1」）").arg(a));
        }
    }
    // Reached with too few words: "customers --dry-run" sets kind but leaves file empty.
    if (!kind || file.isEmpty())
        return wrong(err, QStringLiteral("import には読み込むもの（customers、products、stock）と"
                                         "ファイルが必要です"));

    CsvReader reader(file, encoding.value_or(CsvInputEncoding::Utf8));
    try {
        auto database = std::make_shared<Database>(DatabaseLocation::defaultPath(), osLoginName());
        ImportOptions options;
        options.dryRun = dryRun;
        const ImportReport report = SqlImport(database).Import(*kind, reader, options);
        if (report.problemCount > 0) {
            // The report's list may be shorter than its count. With problemCount 250 and 100
            // problems listed, 100 lines are printed, then one saying that there are 150 more,
            // then the total of 250.
            for (const ImportProblem& problem : report.problems)
                err << file << ": " << problem.text() << '\n';
            if (report.problemCount > report.problems.size())
                err << QStringLiteral("%1: ほかに %L2 件あります\n")
                           .arg(file)
                           .arg(report.problemCount - report.problems.size());
            err << QStringLiteral("velmora-admin: %L1 件の問題があったため、何も保存していません\n")
                       .arg(report.problemCount);
            err.flush();
            return 1;
        }
        // A dry run arrives here with the same row count as a real one; only the wording tells
        // whether the rows were stored.
        out << (dryRun ? QStringLiteral("%L1 行を確かめました。すべて保存できます"
                                        "（--dry-run のため保存していません）\n")
                       : QStringLiteral("%L1 行を読み込みました\n"))
                   .arg(report.rows);
        out.flush();
        return 0;
    } catch (const ComponentError& error) {
        err << "velmora-admin: " << error.description() << '\n';
        err.flush();
        return 1;
    }
}

} // namespace velmora
