// The kestrunchat program.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrunChat"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kestrun Messenger"));
    window.resize(320, 600);
    window.show();
    return app.exec();
}
