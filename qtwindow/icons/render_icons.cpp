// Writes the program's icon as PNG files for installing: <folder>/<size>/orvex.png.
//
//   orvex-render-icons FOLDER
#include <QDir>
#include <cstdio>

#include "qtwindow/icons/orvex_icon.h"

// Needs no QApplication, because drawOrvexIcon paints on a QImage; the QPixmap used by orvexIcon
// would require one.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvex-render-icons FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (const int size : orvex::kIconSizes) {
        const QString dir = folder + QStringLiteral("/%1").arg(size);
        // mkpath also succeeds for an existing folder. The first failure ends the run, and sizes
        // already written stay.
        if (!QDir().mkpath(dir) ||
            !orvex::drawOrvexIcon(size).save(dir + QStringLiteral("/orvex.png"), "PNG")) {
            std::fprintf(stderr, "orvex-render-icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
