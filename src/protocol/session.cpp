/*
 * Stores new credentials and signals the change, unless they equal the old.
 */
#include "protocol/session.h"

namespace tavrel {

void Session::setCredentials(SessionCredentials credentials)
{
    if (credentials == m_credentials) {
        return;
    }
    m_credentials = std::move(credentials);
    emit credentialsChanged();
}

} // namespace tavrel
