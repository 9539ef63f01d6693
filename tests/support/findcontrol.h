#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <string>

namespace tavrel::test {

// The one control of kind W named `name` among the descendants of `window`; null when there is
// none, or more than one.
template <class W> W* findControl(QWidget& window, const char* name)
{
    const QList<W*> found = window.findChildren<W*>(QString::fromUtf8(name));
    return found.size() == 1 ? found.front() : nullptr;
}

// Says why findControl found nothing: how many controls of the kind carry the name, and of what
// kind the objects are that do.
template <class W> std::string missingControlText(QWidget& window, const char* name)
{
    const QString wanted = QString::fromUtf8(name);
    std::string text = std::string("no single control \"") + name + "\" of kind " + W::staticMetaObject.className() +
                       " in " + window.metaObject()->className() + ": " +
                       std::to_string(window.findChildren<W*>(wanted).size()) + " found";
    const QList<QObject*> named = window.findChildren<QObject*>(wanted);
    for (const QObject* object : named) {
        text += std::string(object == named.front() ? "; so named: " : ", ") + object->metaObject()->className();
    }
    return text;
}

// findControl for a program without a test framework (the benchmarks): a control that is not there
// ends the program with the reason.
template <class W> W* requireControl(QWidget& window, const char* name)
{
    W* found = findControl<W>(window, name);
    if (found == nullptr) {
        qFatal("%s", missingControlText<W>(window, name).c_str());
    }
    return found;
}

} // namespace tavrel::test
