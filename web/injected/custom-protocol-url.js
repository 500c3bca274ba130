// Where the page fetches from one of the plug-in's custom URL schemes.
function VremoPlugin__customProtocolUrl(protocol) {
  return protocol + '://localhost/fetch'
}
