#include "server/rules/Access.h"

namespace quorvina::server::rules {

grpc::Status checkAccess(const Caller &, Operation, std::string_view)
{
    return grpc::Status::OK; // no rules yet: everything is allowed until authentication lands
}

} // namespace quorvina::server::rules
