#pragma once
// The backend's request and reply records, declared once each (see json/codec.hpp). Members are
// written in declaration order; a defaulted member takes its initial value when missing; an
// optional member reads a missing key or null as absent and is written as null, except where
// declared `skip_if_absent` (left out of the written body). Unlisted members are skipped.
//
// They are declared by subject: the account (account_types.hpp), sync (sync_types.hpp),
// generated cards and assessments (generation_types.hpp), documents and KWL charts
// (document_types.hpp), note enrichment, reflections and the AI queue (insight_types.hpp).

#include "cloud/api/account_types.hpp"
#include "cloud/api/document_types.hpp"
#include "cloud/api/generation_types.hpp"
#include "cloud/api/insight_types.hpp"
#include "cloud/api/record_basics.hpp"
#include "cloud/api/sync_types.hpp"
