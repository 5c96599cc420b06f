#pragma once

// Where the data stood when a list or an editor last looked, and whether it
// has moved on since: one cheap question to the server (GetChangeMark) that
// reads nothing while nobody changes anything.

#include "Components.h"

#include <functional>
#include <optional>

namespace velmora {

class ChangeWatch {
public:
    // `read` asks for the mark now; by default Velmora.Utility's
    // GetChangeMark, on a component object of its own.
    explicit ChangeWatch(std::function<ChangeMark()> read = {});

    // Takes the mark now; false when the server could not tell, and the
    // watch then knows no mark until the next start().
    bool start();
    bool known() const { return m_known; }
    const ChangeMark& mark() const { return m_mark; }
    void moveTo(const ChangeMark& mark);
    void forget() { m_known = false; }

    // The mark now, when it differs from the one held (or none is held);
    // nothing when the data stands where it stood. Throws ComponentError.
    std::optional<ChangeMark> look() const;

private:
    std::function<ChangeMark()> m_read;
    ChangeMark m_mark;
    bool m_known = false;
};

} // namespace velmora
