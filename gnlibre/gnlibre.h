#pragma once
// Everything a suite process needs of the general library: the data module TDtmGnLibre and the
// runtime types its methods take and return. Installed as <velora/gnlibre.h>.

#include <velora/gnlibre/tdtm_gnlibre.h>
