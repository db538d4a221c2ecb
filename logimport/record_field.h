// The six fields of a visitor record, named once: the extractors' texts, the visitor table's
// pools, the import worker's numbers and keyword results are all indexed by these.
#pragma once

namespace orvex {

// In the record's order: ip, method, time, url, location, userAgent.
enum RecordField : int { kIp, kMethod, kTime, kUrl, kLocation, kUserAgent, kRecordFieldCount };

}  // namespace orvex
