#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel placeholder(QStringLiteral("Tavrel"));
    placeholder.resize(800, 400);
    placeholder.show();
    return app.exec();
}
