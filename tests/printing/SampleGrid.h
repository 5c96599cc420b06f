#pragma once

// A data grid over a hand-made row set: ID, NAME ("R1", "R2", ...) and
// PRICE, shown with the grid's own fonts.

#include "DataGrid.h"
#include "Design.h"
#include "RowSet.h"

#include <memory>

namespace velmora::test {

struct SampleColumn {
    QString caption;
    QString field;
    int width;
    bool visible = true;
    int alignment = GridAlign::Left;
};

inline QList<SampleColumn> threeColumns()
{
    return {{QStringLiteral("ID"), QStringLiteral("ID"), 300},
            {QStringLiteral("名前"), QStringLiteral("NAME"), 600},
            {QStringLiteral("価格"), QStringLiteral("PRICE"), 300}};
}

inline std::shared_ptr<RowSet> sampleRows(int count, const QString& prefix = QStringLiteral("R"))
{
    auto rs = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("NAME"), FieldType::VarWChar},
        {QStringLiteral("PRICE"), FieldType::Integer},
    });
    rs->reserve(count);
    for (int i = 1; i <= count; ++i)
        rs->appendRow({i, prefix + QString::number(i), i * 100});
    return rs;
}

inline std::unique_ptr<DataGrid> sampleGrid(std::shared_ptr<RowSet> rows,
                                            const QList<SampleColumn>& columns = threeColumns())
{
    auto grid = std::make_unique<DataGrid>();
    grid->horizontalHeader()->setMinimumSectionSize(1); // narrow designed widths stay exact
    QList<GridColumnDef> defs;
    for (const SampleColumn& c : columns) {
        GridColumnDef s;
        s.caption = c.caption;
        s.dataField = c.field;
        s.width = c.width;
        s.visible = c.visible;
        s.alignment = c.alignment;
        defs << s;
    }
    grid->setColumnDefs(defs);
    grid->setHeadFont(design::font(design::kPGothic, 9));
    grid->setFont(design::font(design::kPMincho, 9));
    grid->setDataSource(std::move(rows));
    return grid;
}

} // namespace velmora::test
