// A query against a handful of documents: the plan finds every document that matches, and the
// listeners' result keys order documents as the query runner does.

#include "cases.pb.h"

#include "Checks.h"
#include "Init.h"

#include "server/common/Values.h"
#include "server/documents/Paths.h"
#include "server/documents/Writes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace quorvina;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::QueryCase input;
    if (!input.ParseFromArray(data, static_cast<int>(size)))
        return 0;
    const v1::Query &query = input.query();
    // Only valid queries are planned, so the plan checks below never see a query the server would
    // refuse.
    if (!server::validateQuery(query).ok())
        return 0;
    const server::QueryPlan plan = server::planQuery(query);
    fuzz::checkPlan(plan);

    std::vector<v1::Document> matching;
    for (const auto &given : input.documents()) {
        v1::Value fields;
        *fields.mutable_map_value() = given.fields();
        if (!server::validatePlainValue(fields, "document").ok())
            continue;
        const std::string id = std::string(values::documentId(given.path()));
        v1::Document document = given;
        // Moves the document under the query's collection, keeping only its id, so that any
        // document can fall within the query's scope.
        document.set_path(query.collection_path() + "/" + id);
        if (!server::checkDocumentPath(document.path()).ok()
            || !server::matchesQuery(query, document))
            continue;
        // No false negatives: every document that matches the query must be found by the plan.
        FUZZ_CHECK(fuzz::planFinds(plan, document));
        matching.push_back(std::move(document));
    }
    for (size_t i = 0; i < matching.size(); ++i) {
        const std::string a = server::resultKey(query, matching[i]);
        for (size_t j = 0; j < matching.size(); ++j) {
            // Skips pairs with the same id. After the move, they share a path, so they are the
            // same document or a duplicate of it.
            if (values::documentId(matching[i].path()) == values::documentId(matching[j].path()))
                continue;
            const std::string b = server::resultKey(query, matching[j]);
            const bool before
                = values::compareDocuments(query.order_by(), matching[i], matching[j]) < 0;
            // Checks each ordered pair both ways. Comparing the result keys must give the same
            // order as compareDocuments under the query's order_by.
            FUZZ_CHECK(server::resultBefore(query, a, b) == before);
        }
    }
    return 0;
}
