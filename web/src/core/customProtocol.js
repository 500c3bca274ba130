import { customProtocolUrl } from './globals.js'

// Fetches from one of the plug-in's custom URL schemes ("spectrum").
export async function fetchCustomProtocol(scheme, method, body) {
  return fetch(customProtocolUrl(scheme), {
    method,
    body,
    mode: 'cors',
    headers: { Accept: '*/*' },
  })
}
