import './style.css'
import App from './App.vue'
import { start } from './core/start.js'

start(App)
