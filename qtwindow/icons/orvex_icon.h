// The program's icon, drawn in code so that every size is sharp: a log sheet with one
// flagged line under a magnifying glass, on a blue tile.
#pragma once

#include <QIcon>
#include <QImage>
#include <array>

namespace orvex {

inline constexpr std::array<int, 7> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

QImage drawOrvexIcon(int size);
QIcon orvexIcon();  // every size of kIconSizes

}  // namespace orvex
