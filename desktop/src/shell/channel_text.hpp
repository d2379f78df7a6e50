#pragma once
// The texts that cross the page's channel, as the bridge makes them: a command's reply, and the
// arguments of a call that came in parts. Each is made in one pass over its bytes, into one
// allocation of about its size, whatever its length.

#include <string>

#include <QString>
#include <QStringList>

#include "contract/reply.hpp"

namespace tess::shell {

// What the page's `replied` signal carries: the result's JSON text when the command succeeded,
// else the error value's.
QString command_reply_text(const contract::Reply& reply);

// The parts of a call's arguments joined, as UTF-8, converted straight into the one string.
std::string joined_utf8(const QStringList& parts);

}  // namespace tess::shell
