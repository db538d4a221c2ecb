// GBK texts of the logic to and from Qt's strings, at the window's edge.
#pragma once

#include <QString>
#include <string_view>

#include "text/encoding.h"
#include "text/gbk_text.h"

namespace orvex {

inline QString fromGbk(std::string_view text) {
    return QString::fromStdString(gbkToUtf8(text));
}

// Characters without a GBK form become "?".
inline Text toGbk(const QString& text) {
    return utf8ToGbk(text.toStdString());
}

}  // namespace orvex
