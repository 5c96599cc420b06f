#include "ListColumns.h"

namespace velmora::lists {

namespace {

GridColumnDef col(const QString& caption, const QString& field, int alignment = GridAlign::Left,
                  bool visible = true, int width = 1515,
                  const QString& format = GridPattern::General)
{
    GridColumnDef def;
    def.caption = caption;
    def.dataField = field;
    def.alignment = alignment;
    def.visible = visible;
    def.width = width;
    def.format = format;
    return def;
}

GridColumnDef boolCol(const QString& caption, const QString& field, const QString& trueText,
                      const QString& falseText, bool visible, int width)
{
    GridColumnDef def = col(caption, field, GridAlign::Left, visible, width);
    def.trueText = trueText;
    def.falseText = falseText;
    return def;
}

// The audit columns and the deleted mark close every list, hidden at start.
QList<GridColumnDef> auditColumns()
{
    return {
        col(QStringLiteral("作成者"), QStringLiteral("MADEUSER"), GridAlign::Left, false),
        col(QStringLiteral("作成日"), QStringLiteral("MADEDATE"), GridAlign::Left, false),
        col(QStringLiteral("最終更新者"), QStringLiteral("LASTUSER"), GridAlign::Left, false),
        col(QStringLiteral("最終更新日"), QStringLiteral("LASTDATE"), GridAlign::Left, false),
        boolCol(QStringLiteral("削除ずみ"), QStringLiteral("DELETEDFLAG"), QStringLiteral("はい"),
                QStringLiteral("いいえ"), false, 1515),
    };
}

} // namespace

QList<GridColumnDef> customerColumns()
{
    QList<GridColumnDef> c{
        col(QStringLiteral("顧客番号"), QStringLiteral("ID"), GridAlign::Right),
        col(QStringLiteral("よみがな"), QStringLiteral("YOMIGANA")),
        col(QStringLiteral("顧客名"), QStringLiteral("NAME")),
        col(QStringLiteral("郵便番号"), QStringLiteral("ZIP")),
        col(QStringLiteral("住所"), QStringLiteral("ADDRESS")),
        col(QStringLiteral("電話番号"), QStringLiteral("TELEPHONE")),
        col(QStringLiteral("FAX番号"), QStringLiteral("FAX")),
        col(QStringLiteral("摘要"), QStringLiteral("MEMO")),
        col(QStringLiteral("締め日"), QStringLiteral("BILLDAY")),
    };
    return c + auditColumns();
}

QList<GridColumnDef> productColumns()
{
    QList<GridColumnDef> c{
        col(QStringLiteral("製品番号"), QStringLiteral("ID"), GridAlign::Right),
        col(QStringLiteral("よみがな"), QStringLiteral("YOMIGANA")),
        col(QStringLiteral("製品名"), QStringLiteral("PRODUCTNAME")),
        col(QStringLiteral("価格"), QStringLiteral("PRICE"), GridAlign::Right, true, 1515,
            GridPattern::Yen),
        col(QStringLiteral("在庫数"), QStringLiteral("STOCK"), GridAlign::Right, true, 1515,
            GridPattern::Whole),
        col(QStringLiteral("予約数"), QStringLiteral("BACKORDER"), GridAlign::Right, true, 1515,
            GridPattern::Whole),
        col(QStringLiteral("摘要"), QStringLiteral("MEMO")),
    };
    return c + auditColumns();
}

QList<GridColumnDef> stockColumns()
{
    QList<GridColumnDef> c{
        col(QStringLiteral("入出庫番号"), QStringLiteral("ID"), GridAlign::Right, true, 1065),
        col(QStringLiteral("製品番号"), QStringLiteral("PRODUCTID"), GridAlign::Right, false),
        boolCol(QStringLiteral("施行ずみ"), QStringLiteral("CONFIRMEDFLAG"), QStringLiteral("済"),
                QStringLiteral("未"), true, 825),
        col(QStringLiteral("施行予定日"), QStringLiteral("DATE"), GridAlign::Left, true, 1515,
            GridPattern::Date),
        col(QStringLiteral("施行日"), QStringLiteral("DUEDATE"), GridAlign::Left, true, 1515,
            GridPattern::Date),
        col(QStringLiteral("製品名"), QStringLiteral("PRODUCTNAME"), GridAlign::Left, true, 1965),
        col(QStringLiteral("数量"), QStringLiteral("NUMBER"), GridAlign::Right, true, 975,
            GridPattern::Grouped),
        col(QStringLiteral("摘要"), QStringLiteral("MEMO"), GridAlign::Left, true, 1065),
        col(QStringLiteral("伝票番号"), QStringLiteral("SLIPID"), GridAlign::Right, true, 1005,
            GridPattern::Whole),
    };
    return c + auditColumns();
}

QList<GridColumnDef> slipColumns()
{
    QList<GridColumnDef> c{
        col(QStringLiteral("伝票番号"), QStringLiteral("ID"), GridAlign::Right, true, 1065),
        col(QStringLiteral("売上日"), QStringLiteral("SLIPDATE"), GridAlign::Left, true, 1215,
            GridPattern::Date),
        col(QStringLiteral("納品予定日"), QStringLiteral("DELIVERYDATE"), GridAlign::Left, false,
            1215, GridPattern::Date),
        col(QStringLiteral("顧客番号"), QStringLiteral("CUSTOMERID"), GridAlign::Right, true, 1065),
        col(QStringLiteral("顧客名"), QStringLiteral("NAME"), GridAlign::Left, true, 1965),
        col(QStringLiteral("よみがな"), QStringLiteral("YOMIGANA")),
        col(QStringLiteral("合計"), QStringLiteral("TOTAL"), GridAlign::Right, true, 1215,
            GridPattern::Yen),
        col(QStringLiteral("消費税"), QStringLiteral("TAX"), GridAlign::Right, true, 1065,
            GridPattern::Yen),
        col(QStringLiteral("状態"), QStringLiteral("STATENAME"), GridAlign::Left, true, 1065),
        col(QStringLiteral("請求書番号"), QStringLiteral("BILLID"), GridAlign::Right, false, 1065,
            GridPattern::Whole),
        col(QStringLiteral("摘要"), QStringLiteral("MEMO"), GridAlign::Left, false),
    };
    return c + auditColumns();
}

QList<GridColumnDef> billColumns()
{
    const auto yen = [](const QString& caption, const QString& field, bool visible = true) {
        return col(caption, field, GridAlign::Right, visible, 1365, GridPattern::Yen);
    };
    return {
        col(QStringLiteral("請求書番号"), QStringLiteral("ID"), GridAlign::Right, true, 1065),
        col(QStringLiteral("締め日"), QStringLiteral("CLOSINGDATE"), GridAlign::Left, true, 1215,
            GridPattern::Date),
        col(QStringLiteral("顧客番号"), QStringLiteral("CUSTOMERID"), GridAlign::Right, false,
            1065),
        col(QStringLiteral("顧客名"), QStringLiteral("NAME"), GridAlign::Left, true, 1965),
        yen(QStringLiteral("前回御請求額"), QStringLiteral("PREVIOUS")),
        yen(QStringLiteral("御入金額"), QStringLiteral("PAID")),
        yen(QStringLiteral("繰越金額"), QStringLiteral("CARRIED")),
        yen(QStringLiteral("今回御買上額"), QStringLiteral("SALES")),
        yen(QStringLiteral("消費税額"), QStringLiteral("TAX")),
        yen(QStringLiteral("今回御請求額"), QStringLiteral("DUE")),
        yen(QStringLiteral("入金済"), QStringLiteral("PAIDSINCE")),
        yen(QStringLiteral("御買上額（10%）"), QStringLiteral("SALES10"), false),
        yen(QStringLiteral("消費税額（10%）"), QStringLiteral("TAX10"), false),
        yen(QStringLiteral("御買上額（8%）"), QStringLiteral("SALES8"), false),
        yen(QStringLiteral("消費税額（8%）"), QStringLiteral("TAX8"), false),
        col(QStringLiteral("作成者"), QStringLiteral("MADEUSER"), GridAlign::Left, false),
        col(QStringLiteral("作成日"), QStringLiteral("MADEDATE"), GridAlign::Left, false),
        boolCol(QStringLiteral("取消ずみ"), QStringLiteral("DELETEDFLAG"), QStringLiteral("はい"),
                QStringLiteral("いいえ"), false, 1515),
    };
}

} // namespace velmora::lists
