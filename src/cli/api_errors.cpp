/*
 * Translates failures into the status and code the job API puts on the wire. Two functions lead
 * into ApiError, one from a service's ErrorCode and one from an HTTP status, and apiAnswer leads
 * out of it. A refusal by the server goes through both steps, so the pairs in apiErrorOfStatus and
 * apiAnswer must agree: 431 becomes HeadersTooLarge and comes back as 431.
 */
#include "api_errors.h"

namespace corvena {

ApiAnswer apiAnswer(ApiError error) {
    // There is no default, so a compiler that checks enum switches can point out an enumerator
    // added without an answer.
    switch (error) {
    case ApiError::BadRequest:
        return {400, "bad_request"};
    case ApiError::InvalidJson:
        return {400, "invalid_json"};
    case ApiError::InvalidIdempotencyKey:
        return {400, "invalid_idempotency_key"};
    case ApiError::InvalidParameter:
        return {400, "invalid_parameter"};
    case ApiError::Unauthorized:
        return {401, "unauthorized"};
    case ApiError::NotFound:
        return {404, "not_found"};
    case ApiError::MethodNotAllowed:
        return {405, "method_not_allowed"};
    case ApiError::RequestTimeout:
        // Read as any request that could not be read, with the status that says why.
        return {408, "bad_request"};
    case ApiError::NotReady:
        return {409, "not_ready"};
    case ApiError::FileUnreachable:
        return {409, "file_unreachable"};
    case ApiError::BodyTooLarge:
        return {413, "body_too_large"};
    case ApiError::RangeNotSatisfiable:
        return {416, "range_not_satisfiable"};
    case ApiError::InvalidRequest:
        return {422, "invalid_request"};
    case ApiError::IdempotencyKeyReused:
        return {422, "idempotency_key_reused"};
    case ApiError::QueueFull:
        return {429, "queue_full"};
    case ApiError::TooManyStreams:
        return {429, "too_many_streams"};
    case ApiError::HeadersTooLarge:
        return {431, "headers_too_large"};
    case ApiError::Internal:
        return {500, "internal"};
    case ApiError::Busy:
        return {503, "busy"};
    case ApiError::StoreUnavailable:
        return {503, "store_unavailable"};
    }
    // Reached only by a value that is no enumerator, since each enumerator returns above.
    return {500, "internal"};
}

ApiError apiErrorOf(ErrorCode code) {
    switch (code) {
    case ErrorCode::InvalidInput:
        return ApiError::InvalidRequest;
    case ErrorCode::KeyReused:
        return ApiError::IdempotencyKeyReused;
    case ErrorCode::QueueFull:
        return ApiError::QueueFull;
    case ErrorCode::NotFound:
        return ApiError::NotFound;
    // StoreBusy does not become Busy, which speaks of the server's own connections. Both are
    // answered 503, so only the code tells a client which it was.
    case ErrorCode::StoreBusy:
    case ErrorCode::StoreUnavailable:
    case ErrorCode::OutOfSpace:
        return ApiError::StoreUnavailable;
    case ErrorCode::Failed:
    case ErrorCode::ToolFailed:
    case ErrorCode::Timeout:
    case ErrorCode::Network:
        return ApiError::Internal;
    }
    return ApiError::Internal;
}

ApiError apiErrorOfStatus(int status) {
    switch (status) {
    case 404:
        return ApiError::NotFound;
    case 405:
        return ApiError::MethodNotAllowed;
    case 408:
        return ApiError::RequestTimeout;
    case 413:
        return ApiError::BodyTooLarge;
    case 431:
        return ApiError::HeadersTooLarge;
    case 500:
        return ApiError::Internal;
    case 503:
        return ApiError::Busy;
    // A status without a case loses its number: 400 itself and, say, 414 both end as 400
    // bad_request.
    default:
        return ApiError::BadRequest;
    }
}

} // namespace corvena
