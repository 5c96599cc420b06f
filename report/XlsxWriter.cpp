#include "XlsxWriter.h"

#include "Conversions.h"
#include "FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <xlsxwriter.h>

namespace velmora {

namespace {

constexpr int kRowsPerStep = 2048;

enum class Kind { Text, Number, Date, DateTime };

Kind kindOf(const ListSnapshot& list, int column)
{
    const GridColumnDef& def = list.columns().at(column).def;
    if (list.fieldOf(column) < 0 || def.isBoolean())
        return Kind::Text;
    const int type = list.typeOf(column);
    if (type == FieldType::Integer || type == FieldType::Currency)
        return Kind::Number;
    if (type == FieldType::DateTime)
        return def.format == GridPattern::Date ? Kind::Date : Kind::DateTime;
    return Kind::Text;
}

// A sheet name: at most 31 characters, none of those a sheet name refuses.
QString sheetName(const QString& title)
{
    QString name = title.isEmpty() ? QStringLiteral("一覧") : title;
    for (QChar& c : name)
        if (QStringLiteral("[]:*?/\\").contains(c))
            c = QLatin1Char('_');
    if (name.size() > 31)
        name.truncate(31);
    return name;
}

lxw_datetime sheetDateTime(const QDateTime& d, bool timeOnly)
{
    lxw_datetime t{};
    if (!timeOnly) {
        t.year = d.date().year();
        t.month = d.date().month();
        t.day = d.date().day();
    }
    t.hour = d.time().hour();
    t.min = d.time().minute();
    t.sec = d.time().second() + d.time().msec() / 1000.0;
    return t;
}

} // namespace

XlsxWriter::XlsxWriter(ListSnapshot list) : m_list(list.withDeletedMarks()) {}

XlsxWriter::Result XlsxWriter::write(const QString& path,
                                     const std::function<bool(int, int)>& progress) const
{
    Result result;
    const int total = rowCount();
    if (total + 1 > kMaxSheetRows) {
        result.error = QStringLiteral("一覧の %1 行は Excel ファイルの 1 シートに収まりません"
                                      "（%2 行まで）。CSV ファイルに書き出してください。")
                           .arg(total)
                           .arg(kMaxSheetRows - 1);
        return result;
    }
    // The workbook is built in a folder of our own beside the file, then moved.
    const QFileInfo target(path);
    QTemporaryDir scratch(target.absoluteDir().filePath(QStringLiteral(".velmora-xlsx-XXXXXX")));
    if (!scratch.isValid()) {
        QSaveFile probe(path);
        probe.open(QIODevice::WriteOnly);
        result.error = cannotWriteMessage(path, probe);
        return result;
    }
    const QByteArray part = QFile::encodeName(scratch.filePath(QStringLiteral("list.xlsx")));
    const QByteArray tmp = QFile::encodeName(scratch.path());

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    options.tmpdir = const_cast<char*>(tmp.constData());
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(part.constData(), &options);
    if (!book) {
        result.error = QStringLiteral("ファイル %1 に書き込めません。").arg(path);
        return result;
    }
    const QByteArray name = sheetName(m_list.title()).toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(book, name.constData());

    lxw_format* head = workbook_add_format(book);
    format_set_bold(head);
    lxw_format* grouped = workbook_add_format(book);
    format_set_num_format(grouped, "#,##0");
    lxw_format* whole = workbook_add_format(book);
    format_set_num_format(whole, "0");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy/mm/dd");
    lxw_format* dateTime = workbook_add_format(book);
    format_set_num_format(dateTime, "yyyy/mm/dd hh:mm:ss");
    lxw_format* time = workbook_add_format(book);
    format_set_num_format(time, "hh:mm:ss");

    const QList<ShownColumn>& columns = m_list.columns();
    QList<Kind> kinds;
    QList<lxw_format*> numberFormats;
    for (int c = 0; c < columns.size(); ++c) {
        kinds << kindOf(m_list, c);
        const QString& format = columns.at(c).def.format;
        numberFormats << (format == GridPattern::Whole ? whole
                          : format.isEmpty()           ? nullptr
                                                       : grouped);
        // The list's width in twips as pixels at 96 dpi (15 twips each).
        worksheet_set_column_pixels(sheet, lxw_col_t(c), lxw_col_t(c),
                                    uint32_t(qMax(1.0, columns.at(c).width / 15.0)), nullptr);
    }
    worksheet_freeze_panes(sheet, 1, 0);

    lxw_error failure = LXW_NO_ERROR;
    auto keep = [&failure](lxw_error e) {
        if (failure == LXW_NO_ERROR && e != LXW_NO_ERROR)
            failure = e;
    };
    for (int c = 0; c < columns.size(); ++c)
        keep(worksheet_write_string(sheet, 0, lxw_col_t(c),
                                    columns.at(c).def.caption.toUtf8().constData(), head));
    for (int r = 0; r < total && failure == LXW_NO_ERROR; ++r) {
        const lxw_row_t row = lxw_row_t(r + 1);
        for (int c = 0; c < columns.size(); ++c) {
            const QVariant value = m_list.value(r, c);
            if (!value.isValid() || value.isNull())
                continue;
            const lxw_col_t col = lxw_col_t(c);
            switch (kinds.at(c)) {
            case Kind::Number:
                keep(
                    worksheet_write_number(sheet, row, col, value.toDouble(), numberFormats.at(c)));
                continue;
            case Kind::Date:
            case Kind::DateTime: {
                const QDateTime d = value.toDateTime();
                if (!d.isValid())
                    break;
                const bool onlyTime = kinds.at(c) == Kind::DateTime && conv::holdsOnlyTime(d);
                lxw_datetime t = sheetDateTime(d, onlyTime);
                lxw_format* f = onlyTime                                               ? time
                                : kinds.at(c) == Kind::Date || d.time() == QTime(0, 0) ? date
                                                                                       : dateTime;
                keep(worksheet_write_datetime(sheet, row, col, &t, f));
                continue;
            }
            case Kind::Text:
                break;
            }
            const QString text = formatCell(value, columns.at(c).def);
            if (!text.isEmpty())
                keep(worksheet_write_string(sheet, row, col, text.toUtf8().constData(), nullptr));
        }
        if ((r + 1) % kRowsPerStep == 0 && progress && !progress(r + 1, total)) {
            result.cancelled = true;
            break;
        }
    }
    const lxw_error closed = workbook_close(book); // frees the book whatever happened
    if (result.cancelled)
        return result;
    keep(closed);
    if (failure != LXW_NO_ERROR) {
        result.error = QStringLiteral("ファイル %1 に書き込めません。%2")
                           .arg(path, QString::fromUtf8(lxw_strerror(failure)));
        return result;
    }
    QFile::remove(path);
    if (!QFile::rename(QFile::decodeName(part), path)) {
        QFile out(path);
        result.error = cannotWriteMessage(path, out);
        return result;
    }
    if (progress)
        progress(total, total);
    return result;
}

} // namespace velmora
