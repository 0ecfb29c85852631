#pragma once

#include "database.h"

#include <QSqlDatabase>

// A write transaction that rolls back unless committed, so every early return leaves nothing
// half-written.
class WriteTransaction
{
public:
    explicit WriteTransaction(QSqlDatabase db) : m_db(db) { m_open = Database::beginWrite(m_db); }
    ~WriteTransaction()
    {
        if (m_open)
            m_db.rollback();
    }
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    bool isOpen() const { return m_open; }
    // Ends the transaction before the statements in it are freed: PostgreSQL refuses to
    // free a prepared statement inside a failed transaction.
    void rollback()
    {
        if (m_open)
            m_db.rollback();
        m_open = false;
    }
    bool commit()
    {
        if (!m_db.commit())
            return false;
        m_open = false;
        return true;
    }

private:
    QSqlDatabase m_db;
    bool m_open = false;
};
