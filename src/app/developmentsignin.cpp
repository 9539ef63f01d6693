/*
 * Signs in on a web page by script: the account is taken once from the environment and packed into
 * a script, which is tried on successfully loaded pages until one reports that it found the form
 * and clicked its button. That answer arrives in a callback, so two flags keep a second attempt
 * from overlapping the first or following a success. Separately, a watched roster is reported on
 * standard error once.
 */
#include "app/developmentsignin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <cstdio>

namespace tavrel {

std::optional<DevelopmentAccount> takeDevelopmentAccount()
{
    if (!qEnvironmentVariableIsSet(kDevelopmentSignInVariable)) {
        return std::nullopt;
    }
    const QString value = qEnvironmentVariable(kDevelopmentSignInVariable);
    // Removed before the value is checked, so a malformed one does not stay in the environment
    // either.
    qunsetenv(kDevelopmentSignInVariable);
    // Only the first slash divides: "ann/a/b" gives account "ann" and password "a/b". No slash
    // (-1) or an empty account (0) yields nothing.
    const qsizetype slash = value.indexOf(QLatin1Char('/'));
    if (slash <= 0) {
        return std::nullopt;
    }
    return DevelopmentAccount{value.left(slash), value.mid(slash + 1)};
}

QString signInFormScript(const QString& account, const QString& password, bool remember)
{
    // The texts enter the script as a JSON array, which JavaScript reads as it is.
    const QString texts =
        QString::fromUtf8(QJsonDocument(QJsonArray{account, password, remember}).toJson(QJsonDocument::Compact));
    return QStringLiteral("(function (texts) {"
                          "  var account = document.getElementById('u');"
                          "  var password = document.getElementById('p');"
                          "  var button = document.getElementById('login_button');"
                          "  if (!account || !password || !button) { return false; }"
                          "  account.value = texts[0];"
                          "  password.value = texts[1];"
                          "  var remember = document.getElementById('remember');"
                          "  if (remember) { remember.checked = texts[2]; }"
                          "  button.click();"
                          "  return true;"
                          "})(%1)")
        .arg(texts);
}

DevelopmentSignIn::DevelopmentSignIn(SignInWindow& window, DevelopmentAccount account)
    : m_window(window), m_account(std::move(account))
{
    connect(&m_window, &SignInWindow::pageLoaded, this, [this](bool ok) {
        if (ok) {
            trySending();
        }
    });
}

void DevelopmentSignIn::watch(const PetRoster& pets)
{
    connect(&pets, &PetRoster::stripChanged, this, [this, &pets] {
        if (!m_petsShown && !pets.strip()[0].name.empty()) {
            m_petsShown = true;
            std::fprintf(stderr, "tavrel: the pet list is shown\n");
        }
    });
}

void DevelopmentSignIn::trySending()
{
    if (m_sent || m_asking) {
        return;
    }
    m_asking = true;
    // 下次自动登录 ticked: the next start signs in by itself, which is what a run by hand tries next.
    m_window.runJavaScript(signInFormScript(m_account.account, m_account.password, true),
                           [self = QPointer(this)](const QJsonValue& result) {
                               // The answer may come after this object is destroyed; the pointer
                               // is then null.
                               if (self) {
                                   self->m_asking = false;
                                   // False means the page had no complete form, so the next loaded
                                   // page is tried.
                                   self->m_sent = result.toBool();
                               }
                           });
}

} // namespace tavrel
