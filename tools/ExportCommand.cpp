#include "ExportCommand.h"

#include "Clock.h"
#include "ComponentError.h"
#include "CsvWriter.h"
#include "Database.h"
#include "DocumentFonts.h"
#include "FileWrite.h"
#include "ListColumns.h"
#include "ListSnapshot.h"
#include "OsLogin.h"
#include "PdfFile.h"
#include "PrintSettings.h"
#include "Report.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "XlsxWriter.h"

#include <QGuiApplication>
#include <cstring>
#include <variant>

namespace velmora {

namespace {

enum class Format { Csv, Xlsx, Pdf };

struct Request {
    QString list;
    QString path;
    Format format = Format::Csv;
    CsvEncoding encoding = CsvEncoding::Utf8Bom;
};

std::optional<Format> formatOf(const QString& path)
{
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return Format::Csv;
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return Format::Xlsx;
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return Format::Pdf;
    return std::nullopt;
}

// The request, or the message for arguments that do not make one.
std::variant<Request, QString> parse(const QStringList& arguments)
{
    Request r;
    QStringList positional;
    std::optional<QString> encoding;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--encoding")) {
            if (i + 1 >= arguments.size())
                return QStringLiteral("--encoding には utf-8 か cp932 を指定してください");
            encoding = arguments.at(++i);
        } else if (a.startsWith(QLatin1String("--encoding="))) {
            encoding = a.mid(int(std::strlen("--encoding=")));
        } else {
            positional << a;
        }
    }
    if (positional.size() != 2)
        return QStringLiteral("export には一覧（customers、products、stock）とファイルを"
                              "指定してください");
    r.list = positional.at(0);
    r.path = positional.at(1);
    if (r.list != QLatin1String("customers") && r.list != QLatin1String("products") &&
        r.list != QLatin1String("stock"))
        return QStringLiteral("一覧「%1」はありません（customers、products、stock のどれか）")
            .arg(r.list);
    const auto format = formatOf(r.path);
    if (!format)
        return QStringLiteral("ファイル「%1」の拡張子は .csv、.xlsx、.pdf のどれかにしてください")
            .arg(r.path);
    r.format = *format;
    if (encoding) {
        if (r.format != Format::Csv)
            return QStringLiteral("--encoding は CSV ファイルにだけ指定できます");
        if (encoding->compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0)
            r.encoding = CsvEncoding::Utf8Bom;
        else if (encoding->compare(QLatin1String("cp932"), Qt::CaseInsensitive) == 0)
            r.encoding = CsvEncoding::Cp932;
        else
            return QStringLiteral("文字コード「%1」は使えません（utf-8 か cp932）").arg(*encoding);
    }
    return r;
}

struct ListDesign {
    QList<GridColumnDef> columns;
    QString sort;
    QString title;
    QString noun;
};

ListDesign designOf(const QString& list)
{
    if (list == QLatin1String("customers"))
        return {lists::customerColumns(), lists::kCustomerSort, lists::kCustomerTitle,
                QStringLiteral("顧客")};
    if (list == QLatin1String("products"))
        return {lists::productColumns(), lists::kProductSort, lists::kProductTitle,
                QStringLiteral("製品")};
    return {lists::stockColumns(), lists::kStockSort, lists::kStockTitle, QStringLiteral("入出庫")};
}

std::unique_ptr<RowSet> readList(const QString& list, const std::shared_ptr<Database>& database)
{
    if (list == QLatin1String("customers"))
        return SqlCustomer(database).GetCustomerList();
    if (list == QLatin1String("products"))
        return SqlProduct(database).GetProductList();
    return SqlProduct(database).GetStockList(0, QVariant(), QVariant(), QVariant(), QVariant());
}

} // namespace

QString ExportCommand::usage()
{
    return QStringLiteral(
        "  export LIST FILE [--encoding utf-8|cp932]\n"
        "                     一覧 LIST（customers、products、stock）を開いたときの列・順で\n"
        "                     FILE に書き出す。FILE が .csv なら CSV（既定は BOM 付き UTF-8、\n"
        "                     cp932 は Shift_JIS）、.xlsx なら Excel ファイル（数値は数値、\n"
        "                     日付は日付）、.pdf なら印刷と同じページの PDF（A4 縦、\n"
        "                     余白 20mm）。削除された行には「削除」列が付く\n");
}

std::optional<QString> ExportCommand::check(const QStringList& arguments)
{
    const auto parsed = parse(arguments);
    if (const QString* wrong = std::get_if<QString>(&parsed))
        return *wrong;
    return std::nullopt;
}

bool ExportCommand::needsFonts(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "export") != 0)
        return false;
    for (int i = 2; i < argc; ++i)
        if (formatOf(QString::fromLocal8Bit(argv[i])) == Format::Pdf)
            return true;
    return false;
}

int ExportCommand::run(const QStringList& arguments, const QString& location)
{
    const Request request = std::get<Request>(parse(arguments));
    const ListDesign design = designOf(request.list);
    auto database = std::make_shared<Database>(location, osLoginName());
    const std::unique_ptr<RowSet> rows = readList(request.list, database);
    rows->setSort(design.sort);
    const ListSnapshot list(design.title, ListSnapshot::visibleColumns(design.columns), rows.get());

    if (request.format == Format::Csv) {
        const CsvWriter::Result result = CsvWriter(list).render(request.encoding);
        if (result.unencodable) {
            m_err << "velmora-admin: " << CsvWriter::describe(*result.unencodable) << '\n';
            m_err.flush();
            return 1;
        }
        QString error;
        if (!writeWholeFile(request.path, result.bytes, error))
            throw ComponentError(error);
        m_out << QStringLiteral("%1 %2 件を %3 に書き出しました\n")
                     .arg(design.noun)
                     .arg(list.rowCount())
                     .arg(request.path);
        m_out.flush();
        return 0;
    }

    if (request.format == Format::Xlsx) {
        const XlsxWriter::Result result = XlsxWriter(list).write(request.path);
        if (!result.ok())
            throw ComponentError(result.error);
        m_out << QStringLiteral("%1 %2 件を %3 に書き出しました\n")
                     .arg(design.noun)
                     .arg(list.rowCount())
                     .arg(request.path);
        m_out.flush();
        return 0;
    }

    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw ComponentError(QStringLiteral("PDF ファイルを書くための文字の準備ができません"));
    document::installFontSubstitutions();
    const report::PrintSettings settings;
    PdfFile pdf(request.path, design.title, settings, document::listRowFont());
    if (!pdf.open())
        throw ComponentError(pdf.error());
    report::Settings layout;
    layout.title = design.title;
    layout.titleFont = document::titleFont();
    layout.margins = settings.margins();
    layout.footer = true;
    layout.footerFont = document::listHeadFont();
    layout.printDate = currentDateTime().date();
    // A failure (a list without rows, a file that cannot be completed) is
    // thrown as the print tells it, and no file is left behind.
    const report::Result result = report::layOut(
        pdf, 1, 65535,
        report::ReportTable::fromList(list, document::listHeadFont(), document::listRowFont()),
        layout);
    if (!pdf.saved())
        throw ComponentError(pdf.error());
    m_out << QStringLiteral("%1 %2 件を %3 に書き出しました（%4 ページ）\n")
                 .arg(design.noun)
                 .arg(list.rowCount())
                 .arg(request.path)
                 .arg(result.page);
    m_out.flush();
    return 0;
}

} // namespace velmora
