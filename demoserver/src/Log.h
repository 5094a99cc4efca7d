/*
 * Declares lcDemo, the logging category the demo server logs to.
 */
#pragma once

#include <QLoggingCategory>

namespace demo::detail {
Q_DECLARE_LOGGING_CATEGORY(lcDemo)
}
