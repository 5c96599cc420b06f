// The locale conversions and the server's reading of typed numbers: no
// crash or undefined behaviour, and the exact reading agrees with the
// general one wherever a double is exact.

#include "ComponentError.h"
#include "Conversions.h"
#include "FuzzInput.h"
#include "Validation.h"

#include <cmath>
#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    input.pinLocale();
    const QString text = input.texts(1).first();

    const auto number = conv::readNumber(text);
    if (conv::isNumeric(text) != number.has_value())
        std::abort();
    const auto rounded = conv::readInt32(text);
    if (rounded != (number ? conv::roundToInt32(*number) : std::nullopt))
        std::abort();

    const auto exact = validation::readWholeInt64(text);
    if (exact && !number)
        std::abort(); // the exact reading accepts nothing the general one refuses
    if (exact && std::fabs(double(*exact)) <= 9007199254740992.0 && double(*exact) != *number)
        std::abort();
    try {
        const qint64 price = validation::readPrice(text);
        if (!exact || price != *exact || price < 0)
            std::abort();
    } catch (const ComponentError&) {
        if (exact && *exact >= 0)
            std::abort();
    }
    try {
        validation::readQuantity(text);
    } catch (const ComponentError&) {
    }
    try {
        validation::readBillDay(text);
    } catch (const ComponentError&) {
    }

    const auto date = conv::readDate(text);
    if (conv::isDate(text) != date.has_value())
        std::abort();
    if (date) {
        (void)conv::shortDate(*date);
        (void)conv::generalDate(*date);
        (void)conv::addDay(*date);
        (void)conv::plainText(QVariant(*date));
    }
    (void)conv::plainText(QVariant(text));
    return 0;
}
