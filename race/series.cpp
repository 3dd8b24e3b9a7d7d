// Points series. Not written yet: no series is loaded, so none is ever in progress.
#include "race/series.h"

void series_load_all() {}

void series_record_event_result() {}
