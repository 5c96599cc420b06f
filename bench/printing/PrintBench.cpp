#include "PrintBench.h"

#include "DataGrid.h"
#include "Design.h"
#include "MessageBox.h"
#include "Printer.h"
#include "RowSet.h"

namespace velmora::bench {

std::unique_ptr<DataGrid> makeCustomerList(int rows)
{
    auto set = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("NAME"), FieldType::VarWChar},
        {QStringLiteral("KANA"), FieldType::VarWChar},
        {QStringLiteral("ZIP"), FieldType::VarWChar},
        {QStringLiteral("ADDRESS"), FieldType::VarWChar},
        {QStringLiteral("TEL"), FieldType::VarWChar},
    });
    set->reserve(rows);
    const QStringList towns{
        QStringLiteral("東京都千代田区丸の内"), QStringLiteral("大阪府大阪市北区梅田"),
        QStringLiteral("愛知県名古屋市中村区名駅"), QStringLiteral("福岡県福岡市博多区博多駅前")};
    for (int i = 1; i <= rows; ++i)
        set->appendRow(
            {i, QStringLiteral("株式会社サンプル商事%1").arg(i),
             QStringLiteral("サンプルショウジ%1").arg(i),
             QStringLiteral("100-%1").arg(i % 10000, 4, 10, QLatin1Char('0')),
             towns[i % towns.size()] +
                 QStringLiteral("%1丁目%2番%3号").arg(i % 9 + 1).arg(i % 20 + 1).arg(i % 30 + 1),
             QStringLiteral("03-%1-%2").arg(1000 + i % 9000).arg(i % 10000)});
    auto grid = std::make_unique<DataGrid>();
    QList<GridColumnDef> defs;
    const struct {
        const char* caption;
        const char* field;
        int width;
        int alignment;
    } columns[] = {{"ID", "ID", 600, 3},          {"顧客名", "NAME", 2400, 0},
                   {"フリガナ", "KANA", 2000, 0}, {"郵便番号", "ZIP", 1000, 0},
                   {"住所", "ADDRESS", 3600, 0},  {"電話番号", "TEL", 1500, 0}};
    for (const auto& c : columns) {
        GridColumnDef s;
        s.caption = QString::fromUtf8(c.caption);
        s.dataField = QString::fromLatin1(c.field);
        s.width = c.width;
        s.alignment = c.alignment;
        defs << s;
    }
    grid->setColumnDefs(defs);
    grid->setHeadFont(design::font(design::kPGothic, 9));
    grid->setFont(design::font(design::kPMincho, 9));
    grid->setDataSource(std::move(set));
    return grid;
}

void preparePrinting()
{
    design::installFontSubstitutions();
    MessageBox::setTestMode(true);
    Printer::setInstalledForTesting(std::nullopt);
}

} // namespace velmora::bench
