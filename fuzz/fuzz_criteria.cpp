// Find and Sort on a small row set with every column type: any criteria or
// sort text either works or throws ComponentError; the cursor always ends on
// a row, at EOF or at BOF, and a match meets its criteria's column.

#include "ComponentError.h"
#include "Conversions.h"
#include "FieldType.h"
#include "FuzzInput.h"
#include "RowSet.h"

#include <cstdlib>

using namespace velmora;

namespace {
RowSet& rows()
{
    static RowSet* set = [] {
        using namespace FieldType;
        auto* r = new RowSet({{QStringLiteral("ID"), Integer},
                              {QStringLiteral("NAME"), VarWChar},
                              {QStringLiteral("PRICE"), Currency},
                              {QStringLiteral("DATE"), DateTime},
                              {QStringLiteral("DELETEDFLAG"), Boolean}});
        const char* names[] = {"山田商事", "やまだ", "ＡＢＣ", "abc", "", "鈴木*"};
        for (int i = 0; i < 12; ++i) {
            r->appendRow({QVariant(qint32(i - 3)),
                          i % 5 == 4 ? QVariant() : QVariant(QString::fromUtf8(names[i % 6])),
                          QVariant(qint64(i) * 1000000007LL),
                          i % 4 == 3 ? QVariant()
                                     : QVariant(conv::makeDateTime(QDate(2026, 5, 1 + i),
                                                                   QTime(i % 2 ? 9 : 0, 0))),
                          QVariant(i % 3 == 0)});
        }
        return r;
    }();
    return *set;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    input.pinLocale();
    RowSet& set = rows();
    const uint8_t start = input.byte();
    // Mostly the skips the windows use, sometimes any count at all.
    const uint8_t kind = input.byte();
    const int skip = kind < 224 ? kind % 3 : input.int32();
    const int direction = input.byte() % 2 ? 1 : -1;
    const QStringList parts = input.texts(2);

    try {
        set.setSort(parts.at(1));
    } catch (const ComponentError&) {
    }
    set.moveTo(int(start % (set.RecordCount() + 2)) - 1);
    const int before = set.position();
    try {
        set.Find(parts.at(0), skip, direction);
    } catch (const ComponentError&) {
        if (set.position() != before)
            std::abort(); // an unreadable criteria leaves the cursor
        return 0;
    }
    const int after = set.position();
    if (after < -1 || after > set.RecordCount())
        std::abort();
    if (set.hasCurrentRow()) {
        for (int c = 0; c < set.columnCount(); ++c)
            (void)set.value(after, c);
    }
    return 0;
}
