#pragma once

#include "protocol/petroster.h"
#include "ui/signinwindow.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tavrel {

// For development and measurement: the program signs in by itself on the built-in world's sign-in
// form (下次自动登录 ticked) and says on standard error when the game has been entered. The account and password come
// from the environment variable TAVREL_DEV_SIGN_IN, "account/password", never from the command
// line.
inline constexpr char kDevelopmentSignInVariable[] = "TAVREL_DEV_SIGN_IN";

struct DevelopmentAccount {
    QString account;
    QString password;
};

// Takes the account out of the environment, so no process started later sees the password.
std::optional<DevelopmentAccount> takeDevelopmentAccount();

// A script for the built-in world's sign-in form: where the form is, it fills in the account and
// password, sends the form and yields true; elsewhere it yields false.
QString signInFormScript(const QString& account, const QString& password, bool remember = false);

// Sends the sign-in form once, from the first loaded page that has it, and writes
// "tavrel: the pet list is shown" on standard error the first time the pet list of a watched
// roster shows.
class DevelopmentSignIn : public QObject {
    Q_OBJECT
public:
    DevelopmentSignIn(SignInWindow& window, DevelopmentAccount account);

    // The roster of the account that signed in.
    void watch(const PetRoster& pets);

private:
    void trySending();

    SignInWindow& m_window;
    DevelopmentAccount m_account;
    bool m_asking = false;
    bool m_sent = false;
    bool m_petsShown = false;
};

} // namespace tavrel
