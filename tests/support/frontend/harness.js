// Test harness of the stand-in front-end. The test drives it with runJavaScript:
//   harness.call(name, ...args)   -> qtui.invokeMethod(name, ...args)
//   harness.events                <- every event received: [name, arg, ...]
//   harness.frameReports          <- what a sub-frame could reach (see frame.html)
(function () {
  var names = ['EchoSpeehSettings', 'sendTranslateRequest', 'aiWordChanged', 'EchoSnRequest',
               'SendUpdateInfo', 'EchoMeetingRecordingStatus', 'EchoMeetingResult', 'MenuJump',
               'lorqview', 'ErrorMsg2Web', 'ErrorFileFormatTips', 'PreSendOCRRequest',
               'SendOCRRequest', 'testEvent'];
  var harness = { events: [], frameReports: [] };
  harness.listen = function (name) {
    qtui.addEventListener(name, function () {
      harness.events.push([name].concat(Array.prototype.slice.call(arguments)));
    });
  };
  harness.call = function () { qtui.invokeMethod.apply(null, arguments); };
  harness.take = function () { var e = harness.events; harness.events = []; return JSON.stringify(e); };
  window.harness = harness;
  if (window.qtui) names.forEach(harness.listen);
  window.addEventListener('message', function (e) { harness.frameReports.push(e.data); });
})();
