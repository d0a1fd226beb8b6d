/*
 * Reads NE records on the caller's connection, and type definitions on a connection taken here
 * under the data lock.
 */
#include "kiv_impl/service/BusinessFacade.h"

#include "kiv_impl/persistence/CDBManagerNE.h"

namespace Oxelkiv {

int readNEs(std::string_view operation, const char* baseName, const std::vector<int32_t>& objIDs,
            const AttrNames& attrs, std::vector<NE_C>& nes, SAPooledConnection& conn) {
    // The query runs only after the ID table is filled; a failed fill returns its code and leaves
    // `nes` untouched.
    return withIDTable(operation, baseName, objIDs, conn, [&](const std::string& idTable) {
        return CDBManagerNE::Instance()->queryNEByID(objIDs, idTable, attrs, nes, conn);
    });
}

int readTypes(std::string_view operation, std::string_view table, const std::vector<int32_t>& typeIDs,
              std::vector<TypeInfo_C>& types, std::string_view failureFormat) {
    // Declared first, so it is held until the query on the connection has returned.
    const DataRead lock;
    return withConnection(operation, [&](SAPooledConnection& conn) {
        const int code = CDBManager().queryObjectType(typeIDs, table, conn, types);
        return code == rc::kOk ? code : refusal(code, failureFormat, operation, code);
    });
}

}  // namespace Oxelkiv
