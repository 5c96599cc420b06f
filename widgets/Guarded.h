#pragma once

// The one way a failure reaches the user. A window runs each step that may
// fail under guarded(): the step either runs through, or what it threw is
// shown as an error message under the window's title and the caller learns
// that it did not. The message goes through MessageBox, so tests answer and
// read it like any other box.

#include "ComponentError.h"
#include "MessageBox.h"

#include <QString>
#include <exception>
#include <utility>

class QWidget;

namespace velmora {

// What the user reads for a failure: a component's own description, else the
// exception's text.
inline QString describeFailure(const std::exception& error)
{
    if (const auto* component = dynamic_cast<const ComponentError*>(&error))
        return component->description();
    return QString::fromUtf8(error.what());
}

// Runs `action`; an exception it throws is shown as an error under `title`
// (the application's title when empty), owned by `parent`. Returns whether
// the action ran through.
template <class Action> bool guarded(QWidget* parent, const QString& title, Action&& action)
{
    try {
        std::forward<Action>(action)();
        return true;
    } catch (const std::exception& error) {
        MessageBox::error(parent, describeFailure(error), title);
    }
    return false;
}

} // namespace velmora
