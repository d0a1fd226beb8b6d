/*
 * Ties a transaction to a scope through a role that says what the destructor owes the connection:
 * a rollback as owner, dooming as guest, nothing when idle.
 */
#include "platform/db/CTransGuard.h"

#include <utility>

namespace Oxelkiv {

CTransGuard::~CTransGuard() {
    if (m_role == Role::kOwner) m_conn.rollback();
    if (m_role == Role::kGuest) m_conn.doom();
}

void CTransGuard::begin_tran() {
    if (m_role != Role::kIdle) return;
    if (m_conn.inTransaction()) {
        m_role = Role::kGuest;
    } else {
        m_conn.begin(m_lock == WriteLock::kAtBegin);
        m_role = Role::kOwner;
    }
}

bool CTransGuard::begin_snapshot(const CommitMark& mark) {
    m_role = Role::kOwner;
    return m_conn.beginSnapshot(mark);
}

void CTransGuard::commit_tran() {
    // The role is cleared first, so a commit that throws is not followed by a rollback.
    if (std::exchange(m_role, Role::kIdle) == Role::kOwner) m_conn.commit();
}

}  // namespace Oxelkiv
