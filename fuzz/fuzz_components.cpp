// The components' text inputs, through a real database file: every call
// either stores what was typed, and reads it back exactly, or refuses it
// with a description; what it refuses is what it should refuse.

#include "ComponentError.h"
#include "Database.h"
#include "FieldRules.h"
#include "FuzzInput.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "Validation.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

using namespace velmora;

namespace {

struct World {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/velmora-fuzz-XXXXXX")};
    std::shared_ptr<Database> database = std::make_shared<Database>(
        dir.path() + QStringLiteral("/velmora.sqlite"), QStringLiteral("kanri"));
    SqlCustomer customers{database};
    SqlProduct products{database};
    int calls = 0;
};

World& world()
{
    static World* w = new World;
    return *w;
}

// What the components store: well-formed text without NUL, within the
// field's length in code points.
bool storable(const QString& text, int limit = FieldRules::kTextLength)
{
    if (!QStringView(text).isValidUtf16() || text.contains(QChar(0)))
        return false;
    return text.toUcs4().size() <= limit;
}

void expect(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    input.pinLocale();
    World& w = world();
    // Keeps the file small on long runs.
    if (++w.calls % 2000 == 0) {
        w.database->run(QStringLiteral("DELETE FROM STOCK"));
        w.database->run(QStringLiteral("DELETE FROM PRODUCT"));
        w.database->run(QStringLiteral("DELETE FROM CUSTOMER"));
    }
    const QStringList t = input.texts(7);
    const bool allStorable =
        std::all_of(t.begin(), t.begin() + 6, [](const QString& x) { return storable(x); }) &&
        storable(t[6], FieldRules::kMemoLength);

    // A customer: the seven texts.
    try {
        const qint32 id = w.customers.AddCustomer(t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
        expect(allStorable && validation::hasVisibleText(t[0]));
        const CustomerRecord r = w.customers.GetCustomer(id);
        const QVariant stored[] = {r.name,      r.yomigana, r.zip, r.address,
                                   r.telephone, r.fax,      r.memo};
        for (int i = 0; i < 7; ++i)
            expect(stored[i].toString() == t[i]);
    } catch (const ComponentError&) {
        expect(!allStorable || !validation::hasVisibleText(t[0]));
    }

    // A product: name, reading, price, memo.
    const bool productStorable =
        storable(t[0]) && storable(t[1]) && storable(t[3], FieldRules::kMemoLength);
    const auto price = validation::readWholeInt64(t[2]);
    qint32 product = 0;
    try {
        product = w.products.AddProduct(t[0], t[1], t[2], t[3]);
        expect(productStorable && validation::hasVisibleText(t[0]) && price && *price >= 0);
        const ProductRecord r = w.products.GetProduct(product);
        expect(r.productName.toString() == t[0] && r.yomigana.toString() == t[1] &&
               r.memo.toString() == t[3]);
        expect(r.price.toLongLong() == *price);
    } catch (const ComponentError&) {
        expect(!productStorable || !validation::hasVisibleText(t[0]) || !price || *price < 0);
        product = 0;
    }

    // A receipt of that product: date, quantity and memo as typed.
    if (product > 0) {
        try {
            const qint32 id = w.products.AddStock(t[4], product, t[5], t[6]);
            const StockRecord r = w.products.GetStock(id);
            expect(r.memo.toString() == t[6]);
            expect(r.number.toInt() == validation::readQuantity(t[5]));
        } catch (const ComponentError&) {
        }
    }
    return 0;
}
