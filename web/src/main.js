// The page's entry: its style sheet and the product view, started.
import './style.css'
import App from './App.vue'
import { start } from './core/start.js'

start(App)
