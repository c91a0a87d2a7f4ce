// kc_skingen: renders the skin art into the program's image folder, or lays
// an image folder out on one contact sheet.
//   kc_skingen --out <image dir>
//   kc_skingen --sheet <image dir> <sheet.png>
//   kc_skingen --busy-gif <file.gif>
//   kc_skingen --icon <file.png> <pixels>
//   kc_skingen --demo-photos <folder>
#include "AppIcon.h"
#include "BusyArt.h"
#include "ContactSheet.h"
#include "DemoPhotos.h"
#include "SkinArt.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--out"))
        return skin::WriteSkinArt(args[2]) ? 0 : 1;
    if (args.size() == 3 && args[1] == QLatin1String("--busy-gif"))
        return skin::WriteBusyAnimation(args[2]) ? 0 : 1;
    if (args.size() == 3 && args[1] == QLatin1String("--demo-photos"))
        return skin::WriteDemoPhotos(args[2]) ? 0 : 1;
    if (args.size() == 4 && args[1] == QLatin1String("--icon"))
        return skin::WriteAppIcon(args[2], args[3].toInt()) ? 0 : 1;
    if (args.size() == 4 && args[1] == QLatin1String("--sheet")) {
        const int placed = skin::WriteContactSheet(args[2], args[3]);
        if (placed < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args[3]));
            return 1;
        }
        std::printf("%d pictures on %s\n", placed, qPrintable(args[3]));
        return 0;
    }
    std::fprintf(stderr, "usage: kc_skingen --out <image dir> | --sheet <image dir> <sheet.png> | --busy-gif <file.gif>"
                         " | --icon <file.png> <pixels> | --demo-photos <folder>\n");
    return 2;
}
