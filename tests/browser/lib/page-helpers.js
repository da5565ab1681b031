'use strict';
// The page's own helpers (the first half of web/app.js), for expectations
// written as the page writes them: formatDuration, formatBytes and the rest.
module.exports = require('../../../web/app.js');
