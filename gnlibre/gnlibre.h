#pragma once
// Everything a suite process needs of the general library, and nothing internal: the data
// module TDtmGnLibre, the exception family (Exception, EDatabaseError, ESqlError, ...), the
// clock (Now), dates and their texts, variants, and the connection and query types its
// methods take. Installed as <velora/gnlibre.h>.
//   velora::TDtmGnLibre lib;
//   velora::SQuery q(&lib.DBGnLibre());

#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/platform/clock.h>
#include <velora/platform/date_format.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/variant.h>
