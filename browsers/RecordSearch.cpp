#include "RecordSearch.h"

#include "ComponentError.h"
#include "Conversions.h"
#include "DataGrid.h"
#include "FieldType.h"
#include "Guarded.h"
#include "MessageBox.h"
#include "RowSet.h"
#include "StatusNotice.h"

#include <utility>

namespace velmora {

namespace {
const QString kNoColumn = QStringLiteral("検索列が選択されていません");
const QString kNotDate = QStringLiteral("指定された検索文字列が正しい日付ではありません");
const QString kNotNumber = QStringLiteral("指定された検索文字列が正しい数値ではありません");
const QString kNotFound = QStringLiteral("指定された値は見つかりませんでした");
const QString kFoundTitle = QStringLiteral("検索");
const QString kNoList = QStringLiteral("一覧が読み込まれていないため検索できません");
const QString kWrappedDown = QStringLiteral("一覧の最後まで検索したので、最初から検索しました");
const QString kWrappedUp = QStringLiteral("一覧の最初まで検索したので、最後から検索しました");

void findOnce(RowSet& rs, const QString& criteria, int direction)
{
    rs.Find(criteria, 1, direction);
}
} // namespace

bool searchDay(RowSet& rs, const QString& criteria, const QString& field, const QDateTime& day,
               int direction, const FindStep& find)
{
    const FindStep& step = find ? find : FindStep(findOnce);
    const QDateTime nextDay = conv::addDay(day);
    for (;;) {
        try {
            step(rs, criteria, direction);
        } catch (const ComponentError&) {
            // A find that cannot go on would repeat for ever from the same row.
            return false;
        }
        if (rs.IsEOF() || rs.IsBOF())
            return true;
        QDateTime found;
        try {
            found = rs.Fields(field).Value().toDateTime();
        } catch (const ComponentError&) {
            return false;
        }
        if (found < nextDay)
            return true;
    }
}

void runSearch(QWidget* parent, RowSet* rs, const DataGrid& grid, const SearchRequest& request)
{
    if (request.columnIndex < 0 || request.columnIndex >= grid.Columns().Count()) {
        MessageBox::error(parent, kNoColumn, kSearchErrorTitle);
        return;
    }
    if (!rs) {
        MessageBox::error(parent, kNoList, kSearchErrorTitle);
        return;
    }
    const QString field = grid.Columns().Item(request.columnIndex).DataField();
    const int direction = request.upward ? RowSet::adSearchBackward : RowSet::adSearchForward;
    QString text = request.text;

    int type = 0;
    if (!guarded(parent, kSearchErrorTitle, [&] { type = rs->Fields(field).Type(); }))
        return;

    QString criteria;
    bool dayLoop = false;
    QDateTime day;
    if (FieldType::isText(type)) {
        criteria =
            field + QStringLiteral(" like ") + QLatin1Char('\'') + text + QStringLiteral("*'");
    } else if (type == FieldType::DateTime) {
        const std::optional<QDateTime> date = conv::readDate(text);
        if (!date) {
            MessageBox::error(parent, kNotDate, kSearchErrorTitle);
            return;
        }
        text = conv::generalDate(*date);
        if (date->time() != QTime(0, 0)) {
            criteria = field + QStringLiteral(" = ") + QLatin1Char('#') + text + QLatin1Char('#');
        } else {
            criteria = field + QStringLiteral(" >= ") + QLatin1Char('#') + text + QLatin1Char('#');
            dayLoop = true;
            day = *date;
        }
    } else {
        if (!conv::isNumeric(text)) {
            MessageBox::error(parent, kNotNumber, kSearchErrorTitle);
            return;
        }
        criteria = field + QStringLiteral(" = ") + text;
    }

    // One search from the cursor; `fromHere` includes the row it stands on.
    const auto search = [&](bool fromHere) {
        bool first = fromHere;
        const FindStep step = [&first, &request](RowSet& r, const QString& c, int d) {
            r.Find(c, std::exchange(first, false) ? 0 : 1, d);
            while (request.rowShown && r.hasCurrentRow() && !request.rowShown(r))
                r.Find(c, 1, d);
        };
        if (dayLoop) {
            if (!searchDay(*rs, criteria, field, day, direction, step)) {
                MessageBox::error(parent, request.invalidTextMessage, kSearchErrorTitle);
                return false;
            }
            return true;
        }
        try {
            step(*rs, criteria, direction);
        } catch (const ComponentError&) {
            MessageBox::error(parent, request.invalidTextMessage, kSearchErrorTitle);
            return false;
        }
        return true;
    };
    if (!search(false))
        return;

    // Nothing further on: the search goes on from the other end of the list.
    if (!rs->hasCurrentRow() && rs->RecordCount() > 0) {
        try {
            request.upward ? rs->MoveLast() : rs->MoveFirst();
        } catch (const ComponentError&) {
            return;
        }
        if (!search(true))
            return;
        if (rs->hasCurrentRow())
            StatusNotice::post(request.upward ? kWrappedUp : kWrappedDown);
    }

    if (!rs->hasCurrentRow()) {
        MessageBox::information(parent, kNotFound, kFoundTitle);
        try {
            if (rs->IsBOF())
                rs->MoveFirst();
            else if (rs->IsEOF())
                rs->MoveLast();
        } catch (const ComponentError&) {
            // An empty list has no first or last row to return to.
        }
    }
}

} // namespace velmora
