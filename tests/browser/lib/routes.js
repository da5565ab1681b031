'use strict';
// Routes of the API that the service does not answer yet (it gives 404
// "Not found"). The page meets them on every load, and the browser logs each
// failed load as a console error, which the tests accept for these paths
// only. Remove a path here as soon as the service answers it.
const NOT_SERVED_YET = [
  '/api/clips',
  '/api/preview/',
  '/media/',
  '/api/browse-folder',
  '/api/scan',
  '/api/pause',
  '/api/resume',
  '/api/retry',
  '/api/end-scan',
  '/api/cache-budget',
  '/api/setup',
];

module.exports = { NOT_SERVED_YET };
